#include "tovo/cli/pull.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/directory.h"
#include "base/error.h"
#include "base/file.h"
#include "base/ignored_signal.h"
#include "base/json.h"
#include "base/record.h"
#include "tovo/cli/verify.h"
#include "tovo/recipe/recipe.h"

namespace tovo::cli {

namespace {

using base::SysError;

// `name` below `dir` ("" meaning the working directory), cleaned.
std::string Join(std::string_view dir, std::string_view name) {
  if (dir.empty()) return base::CleanPath(name);
  return base::CleanPath(base::JoinPath(dir, name));
}

// The parent of a cleaned path; "/" is its own parent and "." that of a bare name.
std::string Parent(const std::string& path) {
  std::string parent = base::ParentDir(path);
  return parent.empty() ? std::string(".") : parent;
}

// The bundle's directories, each opened once and never through a link, and what
// this run created in them, so that a failed pull can take it back.
class Output {
 public:
  explicit Output(std::string_view dir) : dir_(dir) {}

  // Opens the output directory, creating it and its missing parents.
  base::Status Open() {
    const std::string clean = base::CleanPath(dir_.empty() ? "." : dir_);
    const bool rooted = clean.starts_with('/');
    auto start = base::Open(rooted ? "/" : ".", O_RDONLY | O_DIRECTORY);
    if (!start) {
      return std::unexpected(SysError("open", rooted ? "/" : ".", start.error().sys_errno));
    }
    int at = Keep(std::move(*start));
    std::string shown = rooted ? "/" : "";
    for (const std::string& name : base::PathComponents(clean)) {
      shown = shown.empty() ? name : base::JoinPath(shown, name);
      auto next = Step(at, name, shown, /*from_root=*/rooted && at == root_fd_);
      if (!next) return std::unexpected(next.error());
      at = *next;
    }
    dirs_[""] = at;
    return {};
  }

  // The directory `rel` below the output directory, created where missing.
  base::Result<int> Directory(std::string_view rel) {
    int at = dirs_.at("");
    std::string prefix;
    for (const std::string& name : base::PathComponents(rel)) {
      prefix = prefix.empty() ? name : prefix + "/" + name;
      if (auto it = dirs_.find(prefix); it != dirs_.end()) {
        at = it->second;
        continue;
      }
      auto next = Step(at, name, Shown(prefix), false);
      if (!next) return next;
      at = dirs_[prefix] = *next;
    }
    return at;
  }

  // The path of `rel` below the output directory, as messages name it.
  std::string Shown(std::string_view rel) const { return Join(dir_, rel); }

  // Records a file this run created, or forgets it once it was renamed away.
  void Made(int dir_fd, std::string name) { made_.push_back({dir_fd, std::move(name), false}); }
  void Gone(int dir_fd, std::string_view name) {
    std::erase_if(made_, [&](const Entry& e) { return e.dir_fd == dir_fd && e.name == name; });
  }

  // Removes what this run created, newest first; a directory that is not empty
  // (someone else wrote into it) stays.
  void Undo() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      (void)base::RemoveAt(it->dir_fd, it->name, it->directory);
    }
    made_.clear();
  }

 private:
  struct Entry {
    int dir_fd;
    std::string name;
    bool directory;
  };

  int Keep(base::Fd fd) {
    open_.push_back(std::move(fd));
    if (root_fd_ < 0) root_fd_ = open_.back().get();
    return open_.back().get();
  }

  // Opens the directory `name` in `at` without following a link, making it first
  // when it is missing.
  base::Result<int> Step(int at, const std::string& name, const std::string& shown,
                         bool from_root) {
    auto fd = base::OpenDirectoryBeneath(at, name);
    if (!fd && fd.error().sys_errno == ENOENT) {
      auto made = base::MakeDirectoryAt(at, name, 0755);
      if (made) {
        made_.push_back({at, name, true});
      } else if (made.error().sys_errno != EEXIST) {
        return std::unexpected(SysError("mkdir", shown, made.error().sys_errno));
      }
      fd = base::OpenDirectoryBeneath(at, name);
    }
    if (!fd && (fd.error().sys_errno == ENOTDIR || fd.error().sys_errno == ELOOP)) {
      if (auto link = base::IsLinkAt(at, name); link && *link) {
        // The system's own /tmp and /var links, which SafePath has judged already.
        if (from_root && (name == "tmp" || name == "var")) {
          fd = base::Open("/" + name, O_RDONLY | O_DIRECTORY);
        } else {
          return base::Fail("output path contains a symbolic link");
        }
      }
    }
    if (!fd)
      return std::unexpected(SysError(fd.error().sys_errno == ENOTDIR ? "mkdir" : "open", shown,
                                      fd.error().sys_errno));
    return Keep(std::move(*fd));
  }

  std::string dir_;
  std::deque<base::Fd> open_;
  int root_fd_ = -1;
  std::map<std::string, int, std::less<>> dirs_;
  std::vector<Entry> made_;
};

// The working directory as the process reports it: $PWD when that is an
// absolute name of the current directory (the shell's own name for it, links
// included), else the system's resolved path.
base::Result<std::string> WorkingDirectory() {
  auto dot = base::PathStatus(".");
  if (!dot) return std::unexpected(SysError("stat", ".", dot.error().sys_errno));
  if (const char* pwd = std::getenv("PWD"); pwd != nullptr && pwd[0] == '/') {
    auto named = base::PathStatus(pwd);
    if (named && named->st_dev == dot->st_dev && named->st_ino == dot->st_ino) {
      return std::string(pwd);
    }
  }
  auto cwd = base::CurrentDirectory();
  if (!cwd) return std::unexpected(SysError("getwd", ".", cwd.error().sys_errno));
  return cwd;
}

struct PlannedFile {
  std::string dir;   // below the output directory: "recipes/http", or "" for the lock file
  std::string name;  // the file name in it
  std::string bytes;
};

// "recipes/http/x@1.json" as its directory and file name.
PlannedFile Plan(std::string_view rel, std::string bytes) {
  const auto slash = rel.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(rel), std::move(bytes)};
  return {std::string(rel.substr(0, slash)), std::string(rel.substr(slash + 1)), std::move(bytes)};
}

// The path of `name` in the directory of `f`, relative to the output directory.
std::string Beside(const PlannedFile& f, std::string_view name) {
  return f.dir.empty() ? std::string(name) : f.dir + "/" + std::string(name);
}

std::string RelativeName(const PlannedFile& f) { return Beside(f, f.name); }

// Creates each file exclusively; on a failure removes every file and directory
// this run created.
base::Status WriteNew(Output& out, const std::vector<PlannedFile>& plan,
                      const std::vector<int>& dirs) {
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const PlannedFile& f = plan[i];
    const std::string shown = out.Shown(RelativeName(f));
    auto fd = base::OpenBeneath(dirs[i], f.name, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (!fd) return std::unexpected(SysError("open", shown, fd.error().sys_errno));
    out.Made(dirs[i], f.name);
    auto written = base::WriteAll(fd->get(), f.bytes);
    auto closed = fd->Close();
    if (!written) return std::unexpected(SysError("write", shown, written.error().sys_errno));
    if (!closed) return std::unexpected(SysError("close", shown, closed.error().sys_errno));
  }
  return {};
}

// The prefix of the temporary files of a replacing pull; a name of theirs is the
// prefix followed by decimal digits only.
constexpr std::string_view kTemporaryPrefix = ".tovo-pull-";

bool IsTemporaryName(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix) || name.size() == kTemporaryPrefix.size()) return false;
  name.remove_prefix(kTemporaryPrefix.size());
  return name.find_first_not_of("0123456789") == std::string_view::npos;
}

// Creates a file with a new temporary name in `dir_fd`, exclusively with mode 0600,
// drawing another number while a name is taken. `name` is the last name tried.
base::Result<base::Fd> CreateTemporary(int dir_fd, std::string& name) {
  static std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 1;; ++attempt) {
    name = std::string(kTemporaryPrefix) + std::to_string(rng() % 10000000000ULL);
    auto created = base::OpenBeneath(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (created || created.error().sys_errno != EEXIST || attempt == 100) return created;
  }
}

// Replaces the bundle's files so that a failure can put every old file back and a
// killed run never leaves a lock file beside recipe files it does not describe:
//  1. every file is written to a temporary file beside its target;
//  2. the old lock file is moved to a temporary name of its own;
//  3. each recipe file trades places with its temporary file (one exchange, after
//     which the temporary name holds the old bytes), or is renamed into place where
//     no old file is; where the file system cannot exchange, the old file is first
//     renamed to a temporary name of its own;
//  4. the new lock file is renamed into place: the pull is done;
//  5. every temporary file in the bundle's directories is removed, those of earlier
//     killed runs included.
// Until step 4 a failure undoes steps 3 and 2 in reverse order.
class Replacement {
 public:
  Replacement(Output& out, const std::vector<PlannedFile>& plan, const std::vector<int>& dirs,
              const std::vector<bool>& existed)
      : out_(out), plan_(plan), dirs_(dirs), existed_(existed), files_(plan.size()) {}

  base::Status Run() {
    if (auto written = WriteTemporaries(); !written) return written;
    const std::size_t lock = plan_.size() - 1;
    auto replaced = [&]() -> base::Status {
      if (existed_[lock]) {
        if (auto aside = MoveAside(lock); !aside) return aside;
      }
      for (std::size_t i = 0; i < lock; ++i) {
        if (auto placed = Place(i); !placed) return placed;
      }
      return RenameIn(lock);
    }();
    if (!replaced) {
      PutBack();
      return replaced;
    }
    RemoveTemporaries();
    return {};
  }

 private:
  // How a target was changed, so that it can be put back.
  enum class Change { kNone, kExchanged, kCreated, kMovedAside };
  struct File {
    std::string temp;   // the new bytes, after an exchange the old ones
    std::string aside;  // the old file's temporary name, when it was moved aside
    Change change = Change::kNone;
  };

  std::string Shown(std::size_t i, std::string_view name) const {
    return out_.Shown(Beside(plan_[i], name));
  }

  base::Status WriteTemporaries() {
    for (std::size_t i = 0; i < plan_.size(); ++i) {
      std::string& tmp = files_[i].temp;
      auto fd = CreateTemporary(dirs_[i], tmp);
      if (!fd) return std::unexpected(SysError("open", Shown(i, tmp), fd.error().sys_errno));
      out_.Made(dirs_[i], tmp);
      auto written = base::WriteAll(fd->get(), plan_[i].bytes);
      if (!written)
        return std::unexpected(SysError("write", Shown(i, tmp), written.error().sys_errno));
      if (auto mode = base::SetMode(fd->get(), 0644); !mode) {
        return std::unexpected(SysError("chmod", Shown(i, tmp), mode.error().sys_errno));
      }
      if (auto closed = fd->Close(); !closed) {
        return std::unexpected(SysError("close", Shown(i, tmp), closed.error().sys_errno));
      }
    }
    return {};
  }

  // Renames the old file of target `i` to a new temporary name; a target that is
  // gone already is no failure.
  base::Status MoveAside(std::size_t i) {
    std::string aside;
    auto reserved = CreateTemporary(dirs_[i], aside);
    if (!reserved)
      return std::unexpected(SysError("open", Shown(i, aside), reserved.error().sys_errno));
    out_.Made(dirs_[i], aside);
    if (auto closed = reserved->Close(); !closed) {
      return std::unexpected(SysError("close", Shown(i, aside), closed.error().sys_errno));
    }
    auto moved = base::RenameAt(dirs_[i], plan_[i].name, aside);
    if (!moved && moved.error().sys_errno != ENOENT) {
      return std::unexpected(SysError("rename", Shown(i, plan_[i].name), moved.error().sys_errno));
    }
    if (moved) {
      files_[i].aside = std::move(aside);
      files_[i].change = Change::kMovedAside;
    }
    return {};
  }

  // Puts the new bytes of recipe file `i` in place.
  base::Status Place(std::size_t i) {
    File& f = files_[i];
    if (existed_[i] && exchange_) {
      auto swapped = base::ExchangeAt(dirs_[i], f.temp, plan_[i].name);
      if (swapped) {
        f.change = Change::kExchanged;
        return {};
      }
      if (swapped.error().sys_errno == EINVAL || swapped.error().sys_errno == ENOSYS) {
        exchange_ = false;
      } else if (swapped.error().sys_errno != ENOENT) {
        return std::unexpected(SysError("rename", Shown(i, f.temp), swapped.error().sys_errno));
      }
    }
    if (existed_[i] && !exchange_) {
      if (auto aside = MoveAside(i); !aside) return aside;
    }
    return RenameIn(i);
  }

  // Renames the temporary file of target `i` over it.
  base::Status RenameIn(std::size_t i) {
    File& f = files_[i];
    if (auto renamed = base::RenameAt(dirs_[i], f.temp, plan_[i].name); !renamed) {
      return std::unexpected(SysError("rename", Shown(i, f.temp), renamed.error().sys_errno));
    }
    out_.Gone(dirs_[i], f.temp);
    if (f.change == Change::kNone) f.change = Change::kCreated;
    return {};
  }

  // Undoes every change, newest first. An old file that cannot be put back keeps its
  // temporary name rather than be removed with the run's other files.
  void PutBack() {
    for (std::size_t i = plan_.size(); i-- > 0;) {
      File& f = files_[i];
      const int dir = dirs_[i];
      switch (f.change) {
        case Change::kNone:
          break;
        case Change::kExchanged:
          (void)base::RenameAt(dir, f.temp, plan_[i].name);
          out_.Gone(dir, f.temp);
          break;
        case Change::kCreated:
          (void)base::RemoveAt(dir, plan_[i].name, false);
          break;
        case Change::kMovedAside:  // over the new file, if that was renamed in
          (void)base::RenameAt(dir, f.aside, plan_[i].name);
          out_.Gone(dir, f.aside);
          break;
      }
    }
  }

  // Removes every temporary file in the bundle's directories; a failure here leaves
  // a complete bundle and a file that the next replacing pull removes.
  void RemoveTemporaries() {
    std::vector<int> seen;
    for (std::size_t i = 0; i < plan_.size(); ++i) {
      const int dir = dirs_[i];
      if (std::find(seen.begin(), seen.end(), dir) != seen.end()) continue;
      seen.push_back(dir);
      auto names = base::ListDirectoryAt(dir, out_.Shown(plan_[i].dir));
      if (!names) continue;
      for (const std::string& name : *names) {
        if (IsTemporaryName(name)) (void)base::RemoveAt(dir, name, false);
      }
    }
  }

  Output& out_;
  const std::vector<PlannedFile>& plan_;
  const std::vector<int>& dirs_;
  const std::vector<bool>& existed_;
  std::vector<File> files_;
  bool exchange_ = true;
};

// The directories below the output directory that the checks opened, by their
// path relative to it ("" for the output directory itself); an empty descriptor
// stands for one that does not exist yet.
using Opened = std::map<std::string, base::Fd, std::less<>>;

// The directory `rel` below the output directory `abs_dir`, opened without
// following a link, or -1 when it does not exist. A failure reads as the status
// call of the file `abs_file` below it would have read.
base::Result<int> ExistingDirectory(const std::string& abs_dir, const std::string& rel,
                                    const std::string& abs_file, Opened& opened) {
  if (auto it = opened.find(rel); it != opened.end()) return it->second.get();
  base::Result<base::Fd> fd;
  if (rel.empty()) {
    fd = base::Open(abs_dir, O_PATH | O_DIRECTORY);
  } else {
    const auto slash = rel.rfind('/');
    const std::string up = slash == std::string::npos ? "" : rel.substr(0, slash);
    const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    auto parent = ExistingDirectory(abs_dir, up, abs_file, opened);
    if (!parent) return parent;
    if (*parent < 0) return opened[rel].get();
    fd = base::OpenBeneath(*parent, name, O_PATH | O_DIRECTORY);
    if (!fd && (fd.error().sys_errno == ENOTDIR || fd.error().sys_errno == ELOOP)) {
      if (auto link = base::IsLinkAt(*parent, name); link && *link) {
        return base::Fail("output path contains a symbolic link");
      }
    }
  }
  if (!fd && fd.error().sys_errno != ENOENT)
    return std::unexpected(SysError("lstat", abs_file, fd.error().sys_errno));
  base::Fd& kept = opened[rel];
  if (fd) kept = std::move(*fd);
  return kept.get();
}

// Judges every target before the first write, so that a refusal changes nothing:
// one status call per file, and one opening per directory that exists. The result
// tells for each planned file whether a file is in its place.
base::Result<std::vector<bool>> Judge(const std::string& abs_dir, bool force,
                                      const std::vector<PlannedFile>& plan) {
  Opened opened;
  std::vector<bool> existed(plan.size(), false);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const PlannedFile& f = plan[i];
    const std::string abs = Join(abs_dir, RelativeName(f));
    auto dir = ExistingDirectory(abs_dir, f.dir, abs, opened);
    if (!dir) return std::unexpected(dir.error());
    if (*dir < 0) continue;
    auto st = base::StatAt(*dir, f.name);
    if (!st) {
      if (st.error().sys_errno == ENOENT) continue;
      return std::unexpected(SysError("lstat", abs, st.error().sys_errno));
    }
    if (S_ISLNK(st->st_mode)) return base::Fail("output path contains a symbolic link");
    if (!S_ISREG(st->st_mode)) return base::Fail("output is not a regular file");
    if (!force) return base::Fail("output exists; use --force to replace recipe artifacts");
    existed[i] = true;
  }
  return existed;
}

}  // namespace

std::string LockFileBytes(const resolver::Manifest& m) {
  std::string text = base::json::ToJson(m, base::json::Escape::Print, base::json::Layout::Indent2);
  text += '\n';
  return text;
}

base::Result<std::string> SafePath(std::string_view path) {
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (path.substr(i, j - i) == "..") {
      return base::Fail("output path cannot traverse parent directories");
    }
    i = j + 1;
  }

  std::string abs;
  if (path.starts_with('/')) {
    abs = base::CleanPath(path);
  } else {
    auto wd = WorkingDirectory();
    if (!wd) return std::unexpected(wd.error());
    abs = Join(*wd, path);
  }

  for (std::string p = abs;; p = Parent(p)) {
    auto st = base::LinkStatus(p);
    if (!st) {
      if (st.error().sys_errno != ENOENT) {
        return std::unexpected(SysError("lstat", p, st.error().sys_errno));
      }
    } else if (S_ISLNK(st->st_mode)) {
      bool system_link = false;
      if (p == "/var" || p == "/tmp") {
        auto t = base::LinkTarget(p);
        system_link = t && (*t == "/private" + p || *t == "private" + p);
      }
      if (!system_link) return base::Fail("output path contains a symbolic link");
    }
    if (Parent(p) == p) return abs;
  }
}

base::Status Pull(std::string_view dir, bool force, const resolver::Manifest& m,
                  const base::json::Object* target) {
  std::vector<recipe::CanonicalForm> forms;
  auto verified = Verify(m, &forms);
  if (!verified) return verified;
  if (target) {
    if (auto answers = VerifyAnswers(m, *target); !answers) return answers;
  }
  auto abs_dir = SafePath(dir);
  if (!abs_dir) return std::unexpected(abs_dir.error());

  std::vector<PlannedFile> plan;
  plan.reserve(m.nodes->size() + 1);
  // Verify has computed every canonical form already; they are the file contents.
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const std::string key = m.nodes->With(i, [](const resolver::Node& n) {
      return n.content.ReadObject([](const auto& doc) { return recipe::Key(doc); });
    });
    forms[i].bytes += '\n';
    plan.push_back(Plan("recipes/" + key + ".json", std::move(forms[i].bytes)));
  }
  plan.push_back(Plan("tovo.lock.json", LockFileBytes(m)));

  auto existed = Judge(*abs_dir, force, plan);
  if (!existed) return std::unexpected(existed.error());

  // The writes go through directory descriptors opened without following links, so
  // a link swapped in after the checks cannot lead them out of the output directory.
  // A write past the file-size limit must fail with EFBIG rather than end the
  // process, so that a failing file leaves no temporary file behind.
  base::IgnoredSignal guard(SIGXFSZ);
  Output out(dir);
  auto written = [&]() -> base::Status {
    if (auto opened = out.Open(); !opened) return opened;
    std::vector<int> dirs;
    dirs.reserve(plan.size());
    for (const PlannedFile& f : plan) {
      auto d = out.Directory(f.dir);
      if (!d) return std::unexpected(d.error());
      dirs.push_back(*d);
    }
    return force ? Replacement(out, plan, dirs, *existed).Run() : WriteNew(out, plan, dirs);
  }();
  // A failed pull leaves the output as it was: what the run created goes again.
  if (!written) out.Undo();
  return written;
}

}  // namespace tovo::cli

#include "tovo/cli/pull.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/json.h"
#include "base/record.h"
#include "tovo/cli/verify.h"
#include "tovo/recipe/recipe.h"

namespace tovo::cli {

namespace {

// "op path: reason", the reason being the system's own text for `err`.
base::Error SysError(std::string_view op, const std::string& path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += reason;
  return base::Error(std::move(text));
}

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

base::Status MakeDirs(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(SysError("mkdir", path, ENOTDIR));
  }
  std::string parent = Parent(path);
  if (parent != path) {
    auto up = MakeDirs(parent);
    if (!up) return up;
  }
  if (::mkdir(path.c_str(), 0755) != 0) {
    int err = errno;
    // Someone else may have made it in between; a directory is all we need.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return std::unexpected(SysError("mkdir", path, err));
  }
  return {};
}

base::Status WriteAll(int fd, std::string_view data, const std::string& path) {
  if (auto written = base::WriteAll(fd, data); !written) {
    return std::unexpected(SysError("write", path, written.error()));
  }
  return {};
}

base::Status CloseFd(base::Fd& fd, const std::string& path) {
  if (auto closed = fd.Close(); !closed) {
    return std::unexpected(SysError("close", path, closed.error()));
  }
  return {};
}

base::Status WriteExclusive(const std::string& path, std::string_view data) {
  auto fd = base::CreateExclusive(path, 0644);
  if (!fd) return std::unexpected(SysError("open", path, fd.error()));
  auto written = WriteAll(fd->get(), data, path);
  auto closed = CloseFd(*fd, path);
  if (!written) return written;
  return closed;
}

base::Status WriteReplacing(const std::string& path, std::string_view data) {
  static std::mt19937_64 rng{std::random_device{}()};
  const std::string dir = Parent(path);
  std::string tmp;
  base::Fd fd;
  for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
    tmp = Join(dir, ".tovo-pull-" + std::to_string(rng() % 10000000000ULL));
    auto created = base::CreateExclusive(tmp, 0600);
    if (created) {
      fd = std::move(*created);
    } else if (created.error() != EEXIST) {
      return std::unexpected(SysError("open", tmp, created.error()));
    }
  }
  if (!fd.valid()) return std::unexpected(SysError("open", tmp, EEXIST));

  auto st = WriteAll(fd.get(), data, tmp);
  if (st && ::fchmod(fd.get(), 0644) != 0) st = std::unexpected(SysError("chmod", tmp, errno));
  auto closed = CloseFd(fd, tmp);
  if (st && !closed) st = closed;
  if (st && ::rename(tmp.c_str(), path.c_str()) != 0) {
    st = std::unexpected(SysError("rename", tmp, errno));
  }
  if (!st) ::unlink(tmp.c_str());
  return st;
}

// A write past the file-size limit must fail with EFBIG rather than end the
// process, so that a failing file leaves no temporary file behind.
class IgnoreFileSizeSignal {
 public:
  IgnoreFileSizeSignal() {
    ::sigaction(SIGXFSZ, nullptr, &old_);
    Set();
  }
  ~IgnoreFileSizeSignal() { ::sigaction(SIGXFSZ, &old_, nullptr); }

 private:
  void Set() {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGXFSZ, &ign, nullptr);
  }
  struct sigaction old_ {};
};

// The working directory as the process reports it: $PWD when that is an
// absolute name of the current directory (the shell's own name for it, links
// included), else the system's resolved path.
base::Result<std::string> WorkingDirectory() {
  struct stat dot;
  if (::stat(".", &dot) != 0) return std::unexpected(SysError("stat", ".", errno));
  if (const char* pwd = std::getenv("PWD"); pwd != nullptr && pwd[0] == '/') {
    struct stat named;
    if (::stat(pwd, &named) == 0 && named.st_dev == dot.st_dev && named.st_ino == dot.st_ino) {
      return std::string(pwd);
    }
  }
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return std::unexpected(SysError("getwd", ".", errno));
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

struct PlannedFile {
  std::string path;
  std::string bytes;
};

}  // namespace

std::string LockFileBytes(const resolver::Manifest& m) {
  std::string text = base::json::ToJson(m, base::json::Escape::Print, base::json::Layout::Indent2);
  text += '\n';
  return text;
}

base::Status SafePath(std::string_view path) {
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
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::unexpected(SysError("lstat", p, errno));
    } else if (S_ISLNK(st.st_mode)) {
      bool system_link = false;
      if (p == "/var" || p == "/tmp") {
        char target[64];
        ssize_t n = ::readlink(p.c_str(), target, sizeof target);
        if (n > 0) {
          std::string_view t(target, static_cast<std::size_t>(n));
          system_link = t == "/private" + p || t == "private" + p;
        }
      }
      if (!system_link) return base::Fail("output path contains a symbolic link");
    }
    if (Parent(p) == p) return {};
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
  auto dir_ok = SafePath(dir);
  if (!dir_ok) return dir_ok;

  std::vector<PlannedFile> plan;
  plan.reserve(m.nodes->size() + 1);
  // Verify has computed every canonical form already; they are the file contents.
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const recipe::Document& doc = (*m.nodes)[i].content.as_object();
    forms[i].bytes += '\n';
    plan.push_back({Join(dir, "recipes/" + recipe::Key(doc) + ".json"), std::move(forms[i].bytes)});
  }
  plan.push_back({Join(dir, "tovo.lock.json"), LockFileBytes(m)});

  // Every target is judged before the first write, so a refusal changes nothing.
  for (const PlannedFile& f : plan) {
    auto safe = SafePath(f.path);
    if (!safe) return safe;
    struct stat st;
    if (::lstat(f.path.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::unexpected(SysError("lstat", f.path, errno));
      continue;
    }
    if (!S_ISREG(st.st_mode)) return base::Fail("output is not a regular file");
    if (!force) return base::Fail("output exists; use --force to replace recipe artifacts");
  }

  IgnoreFileSizeSignal guard;
  auto made = MakeDirs(base::CleanPath(dir.empty() ? "." : dir));
  if (!made) return made;
  for (const PlannedFile& f : plan) {
    auto parent = MakeDirs(Parent(f.path));
    if (!parent) return parent;
    auto safe = SafePath(f.path);
    if (!safe) return safe;
    auto written = force ? WriteReplacing(f.path, f.bytes) : WriteExclusive(f.path, f.bytes);
    if (!written) return written;
  }
  return {};
}

}  // namespace tovo::cli

// File descriptors and file input and output on POSIX system calls.
#include "base/file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace base {

namespace {

// The components of `path` as views into it, empty and "." ones left out.
std::vector<std::string_view> ComponentViews(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  // Runs while i <= size so that the text after the last slash counts. "a//./b/" yields "a" and
  // "b"; the empty parts and "." are dropped.
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  return parts;
}

}  // namespace

std::vector<std::string> PathComponents(std::string_view path) {
  const std::vector<std::string_view> views = ComponentViews(path);
  // The strings copy the views, so the result outlives `path`.
  return {views.begin(), views.end()};
}

namespace {

// The stack buffer size used by ReadAll and ReadUpTo for each read.
constexpr std::size_t kChunk = 16384;

// The components of a relative path, empty and "." ones left out; EINVAL for an
// absolute path or a ".." component.
Result<std::vector<std::string>> Components(std::string_view relative) {
  if (relative.starts_with('/')) return SysFail(EINVAL);
  std::vector<std::string> parts = PathComponents(relative);
  // A ".." component is refused rather than resolved, so each component names an entry inside the
  // directory reached so far.
  if (std::ranges::find(parts, "..") != parts.end()) return SysFail(EINVAL);
  return parts;
}

Result<Fd> OpenAt(int dir_fd, const std::string& name, int flags, mode_t mode) {
  int fd;
  do {
    // O_NOFOLLOW makes a symbolic link given as `name` fail instead of being followed; EINTR
    // retries the open.
    fd = ::openat(dir_fd, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return SysFail(errno);
  return Fd(fd);
}

}  // namespace

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

// Closes the descriptor held before taking over `other`'s; a move onto itself leaves it untouched.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

// The caller now owns the returned descriptor, and this Fd holds -1.
int Fd::Release() { return std::exchange(fd_, -1); }

// Releasing before closing means the destructor never closes the same number again, even when
// close fails.
Status Fd::Close() {
  const int fd = Release();
  if (fd >= 0 && ::close(fd) != 0) return SysFail(errno);
  return {};
}

Result<Fd> Open(const std::string& path, int flags, mode_t mode) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return SysFail(errno);
  return Fd(fd);
}

// O_EXCL makes this fail with EEXIST when `path` already exists.
Result<Fd> CreateExclusive(const std::string& path, mode_t mode) {
  return Open(path, O_WRONLY | O_CREAT | O_EXCL, mode);
}

// Opens each directory component relative to the one before, then the last one with `flags`. `dir`
// keeps only the newest directory, closing the previous one as it is replaced. "a/b/c" opens a,
// then b in a, then c in b.
Result<Fd> OpenBeneath(int dir_fd, std::string_view relative, int flags, mode_t mode) {
  auto parts = Components(relative);
  if (!parts) return std::unexpected(parts.error());
  // An empty or all-"." path opens `dir_fd` itself again.
  if (parts->empty()) return OpenAt(dir_fd, ".", flags, mode);
  Fd dir;
  int at = dir_fd;
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    auto next = OpenAt(at, (*parts)[i], O_RDONLY | O_DIRECTORY, 0);
    if (!next) return next;
    dir = std::move(*next);
    at = dir.get();
  }
  return OpenAt(at, parts->back(), flags, mode);
}

Result<Fd> OpenDirectoryBeneath(int dir_fd, std::string_view relative) {
  return OpenBeneath(dir_fd, relative, O_RDONLY | O_DIRECTORY);
}

Status MakeDirectoryAt(int dir_fd, std::string_view name, mode_t mode) {
  const std::string copy(name);
  if (::mkdirat(dir_fd, copy.c_str(), mode) != 0) return SysFail(errno);
  return {};
}

// write may take fewer bytes than asked, so the loop resumes at the rest. A write of zero bytes
// with data left counts as EIO, so the loop cannot spin.
Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysFail(errno);
    if (n == 0) return SysFail(EIO);
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A single read, retried only when interrupted; 0 means end of file.
Result<std::size_t> ReadSome(int fd, char* buf, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return SysFail(errno);
  }
}

Result<std::string> ReadAll(int fd) {
  std::string out;
  char buf[kChunk];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysFail(errno);
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Never asks for more than is left under `limit`: with a limit of 20000, the reads ask for 16384
// and then 3616.
Result<std::string> ReadUpTo(int fd, std::size_t limit) {
  std::string out;
  char buf[kChunk];
  while (out.size() < limit) {
    const std::size_t want = std::min(sizeof buf, limit - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SysFail(errno);
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Where F_FULLFSYNC exists it is tried first, and fsync is used when it fails.
Status Sync(int fd) {
#ifdef F_FULLFSYNC
  if (::fcntl(fd, F_FULLFSYNC) == 0) return {};
#endif
  if (::fsync(fd) != 0) return SysFail(errno);
  return {};
}

namespace {

// Names tried for one temporary file before a clash counts as a failure.
constexpr int kTempAttempts = 100;

// The name is prefix, pid, '-', wall-clock nanoseconds, then "-attempt" after the first try, then
// suffix. Attempt 2 ends in "-2" before the suffix.
std::string TempNameText(TempName temp, int attempt) {
  std::string name(temp.prefix);
  name += std::to_string(::getpid());
  name += '-';
  name += EpochNanosNow();
  if (attempt > 0) {
    name += '-';
    name += std::to_string(attempt);
  }
  name += temp.suffix;
  return name;
}

// Calls `make` with fresh temporary names while it fails with EEXIST; returns the
// name it succeeded with.
template <class Make>
Result<std::string> WithTempName(TempName temp, Make make) {
  // Any error other than EEXIST ends the loop at once; after kTempAttempts clashes the result is
  // EEXIST.
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    std::string name = TempNameText(temp, attempt);
    Status made = make(name);
    if (made) return name;
    if (made.error().sys_errno != EEXIST) return std::unexpected(std::move(made.error()));
  }
  return SysFail(EEXIST);
}

// Gives the unnamed file `fd` the name `name` in `dir_fd` (EEXIST when taken).
Status LinkUnnamed(int fd, int dir_fd, const std::string& name) {
  // Linking the /proc/self/fd entry with AT_SYMLINK_FOLLOW names the open file itself; ENOENT here
  // is taken to mean /proc is absent.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
  if (errno != ENOENT) return SysFail(errno);
  // No /proc: linking by descriptor, which needs a privilege.
  if (::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return {};
  return SysFail(errno);
}

}  // namespace

// Writes `bytes` into a new file in `dir_fd` and only then places it under `name`, so `name` never
// shows a partial file. An unnamed O_TMPFILE file is tried first, with a uniquely named temporary
// file as the fallback. Each failure reports its step and errno and removes any temporary name.
std::expected<void, WholeWriteError> WriteWholeAt(int dir_fd, std::string_view name,
                                                  std::string_view bytes, mode_t mode,
                                                  Placement placement, TempName temp) {
  using Step = WholeWriteError::Step;
  const std::string target(name);
  std::string temp_name;  // set once the file has a temporary name
  int raw;
  do {
    // The file starts at 0600; `mode` is applied after the write.
    raw = ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  } while (raw < 0 && errno == EINTR);
  // errno is saved before the Fd is built, so that nothing can change it first.
  const int open_error = errno;
  Fd fd(raw);
  if (!fd.valid()) {
    // EOPNOTSUPP: a file system without unnamed files; EISDIR, EINVAL: a kernel
    // that does not know them.
    if (open_error != EOPNOTSUPP && open_error != EISDIR && open_error != EINVAL) {
      return std::unexpected(WholeWriteError{Step::kCreate, open_error});
    }
    auto named = WithTempName(temp, [&](const std::string& n) -> Status {
      auto created = OpenAt(dir_fd, n, O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (!created) return std::unexpected(std::move(created.error()));
      fd = std::move(*created);
      return {};
    });
    if (!named) return std::unexpected(WholeWriteError{Step::kCreate, named.error().sys_errno});
    temp_name = std::move(*named);
  }
  auto fail = [&](Step step, int error) {
    // An unnamed file needs no removal: it vanishes when `fd` closes.
    if (!temp_name.empty()) (void)RemoveAt(dir_fd, temp_name, false);
    return std::unexpected(WholeWriteError{step, error});
  };
  if (auto written = WriteAll(fd.get(), bytes); !written)
    return fail(Step::kWrite, written.error().sys_errno);
  // The file was created with 0600, so only another mode needs fchmod.
  if (mode != 0600) {
    if (auto set = SetMode(fd.get(), mode); !set) return fail(Step::kMode, set.error().sys_errno);
  }
  // The data is synced before the file gets its final name.
  if (auto synced = Sync(fd.get()); !synced) return fail(Step::kWrite, synced.error().sys_errno);

  if (temp_name.empty()) {
    // kNew links the unnamed file straight to `target`; the link fails with EEXIST when `target`
    // is taken, and `target` is left as it was.
    if (placement == Placement::kNew) {
      if (auto linked = LinkUnnamed(fd.get(), dir_fd, target); !linked) {
        return fail(Step::kPlace, linked.error().sys_errno);
      }
      return {};
    }
    // A rename needs a name to move: the file is linked under a temporary one first.
    auto named =
        WithTempName(temp, [&](const std::string& n) { return LinkUnnamed(fd.get(), dir_fd, n); });
    if (!named) return fail(Step::kPlace, named.error().sys_errno);
    temp_name = std::move(*named);
  }
  if (placement == Placement::kNew) {
    // Unlike rename, link fails when `target` exists; the temporary name is removed once the file
    // has both names.
    if (::linkat(dir_fd, temp_name.c_str(), dir_fd, target.c_str(), 0) != 0) {
      return fail(Step::kPlace, errno);
    }
    (void)RemoveAt(dir_fd, temp_name, false);
    return {};
  }
  // rename replaces an existing `target` in one step.
  if (auto renamed = RenameAt(dir_fd, temp_name, target); !renamed) {
    return fail(Step::kPlace, renamed.error().sys_errno);
  }
  return {};
}

// Adds a slash only when `dir` lacks one: ("a/", "b") and ("a", "b") both give "a/b", and ("",
// "b") gives "/b".
std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// Everything before the last slash, with trailing slashes trimmed: "a//b" gives "a", "/b" gives
// "/", and "b" gives "".
std::string ParentDir(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string_view dir = path.substr(0, slash);
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return dir.empty() ? std::string("/") : std::string(dir);
}

// Resolves "." and ".." by text alone. A ".." drops the previous part; with nothing to drop it is
// kept in a relative path and dropped at the root. "a/../../b" gives "../b", "/../x" gives "/x",
// and an empty result gives ".".
std::string CleanPath(std::string_view path) {
  const bool rooted = path.starts_with('/');
  std::vector<std::string_view> parts;
  for (std::string_view part : ComponentViews(path)) {
    if (part == "..") {
      // A ".." already kept is never cancelled by a later one.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  // Reserved up front as an upper bound, so appending never reallocates.
  std::size_t size = rooted ? 1 : 0;
  for (std::string_view part : parts) size += part.size() + 1;
  std::string out;
  out.reserve(size);
  if (rooted) out.push_back('/');
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out.push_back('/');
    out.append(parts[k].data(), parts[k].size());
  }
  if (out.empty()) out.push_back('.');
  return out;
}

// The name itself is examined, not what a link points to.
Result<bool> IsLinkAt(int dir_fd, std::string_view name) {
  const std::string copy(name);
  struct stat st;
  if (::fstatat(dir_fd, copy.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return SysFail(errno);
  }
  return S_ISLNK(st.st_mode);
}

Result<struct stat> StatAt(int dir_fd, std::string_view name) {
  const std::string copy(name);
  struct stat st;
  if (::fstatat(dir_fd, copy.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return SysFail(errno);
  return st;
}

// LOCK_NB makes a held lock fail at once instead of waiting; interrupted waits are retried.
Status LockExclusive(int fd, bool wait) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return SysFail(errno);
  return {};
}

Status SetMode(int fd, mode_t mode) {
  if (::fchmod(fd, mode) != 0) return SysFail(errno);
  return {};
}

Status RenameAt(int dir_fd, std::string_view from, std::string_view to) {
  const std::string f(from), t(to);
  if (::renameat(dir_fd, f.c_str(), dir_fd, t.c_str()) != 0) return SysFail(errno);
  return {};
}

// RENAME_EXCHANGE swaps the two names in one step; both names must exist.
Status ExchangeAt(int dir_fd, std::string_view a, std::string_view b) {
  const std::string x(a), y(b);
  if (::renameat2(dir_fd, x.c_str(), dir_fd, y.c_str(), RENAME_EXCHANGE) != 0) {
    return SysFail(errno);
  }
  return {};
}

Status RemoveAt(int dir_fd, std::string_view name, bool directory) {
  const std::string copy(name);
  if (::unlinkat(dir_fd, copy.c_str(), directory ? AT_REMOVEDIR : 0) != 0) {
    return SysFail(errno);
  }
  return {};
}

Result<struct stat> LinkStatus(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return SysFail(errno);
  return st;
}

Result<struct stat> PathStatus(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return SysFail(errno);
  return st;
}

// readlink does not report truncation, so a result that fills the buffer is read again with double
// the room: a 300-byte target fills 256 bytes, then fits in 512.
Result<std::string> LinkTarget(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return SysFail(errno);
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);  // perhaps cut short: read again with more room
  }
}

Result<std::string> CurrentDirectory() {
  std::vector<char> buf(4096);
  // ERANGE means the buffer is too small; it doubles until the path fits.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return SysFail(errno);
    buf.resize(buf.size() * 2);
  }
  return std::string(buf.data());
}

Status MakeDirectory(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0) return SysFail(errno);
  return {};
}

Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return SysFail(errno);
  return {};
}

// Waits until either descriptor is readable or the timeout passes. poll skips a negative
// descriptor, such as a wake_fd of -1, and the outcome is not reported.
void AwaitReadable(int a, int b, int timeout_ms) {
  pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  (void)::poll(p, 2, timeout_ms);
}

Result<struct stat> StatusOf(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return SysFail(errno);
  return st;
}

Result<std::string> CanonicalPath(const std::string& path) {
  // With a null buffer realpath allocates the result with malloc, which is freed after the copy.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return SysFail(errno);
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// Walks from "/" one component at a time, creating a directory only when it is missing. Each open
// refuses to follow a link, and the last directory is returned open: "/a/b" ends with b open.
Result<Fd> MakeDirectories(std::string_view path, mode_t mode) {
  if (!path.starts_with('/')) return SysFail(EINVAL);
  auto parts = Components(path.substr(1));
  if (!parts) return std::unexpected(parts.error());
  auto at = Open("/", O_RDONLY | O_DIRECTORY);
  if (!at) return at;
  for (const std::string& name : *parts) {
    auto next = OpenAt(at->get(), name, O_RDONLY | O_DIRECTORY, 0);
    if (!next && next.error().sys_errno == ENOENT) {
      // Another process may create it first; what counts is that it is there now.
      if (::mkdirat(at->get(), name.c_str(), mode) != 0 && errno != EEXIST) {
        return SysFail(errno);
      }
      next = OpenAt(at->get(), name, O_RDONLY | O_DIRECTORY, 0);
    }
    if (!next) return next;
    at = std::move(next);
  }
  return at;
}

Result<std::string> ReadRegularFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO; anything but a regular file is then refused
  // with EINVAL before any read.
  auto fd = Open(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::unexpected(fd.error());
  auto st = StatusOf(fd->get());
  if (!st) return std::unexpected(st.error());
  if (!S_ISREG(st->st_mode)) return SysFail(EINVAL);
  return ReadAll(fd->get());
}

Result<std::string> ExecutablePath() { return LinkTarget("/proc/self/exe"); }

// Reads one byte at a time so nothing past the newline is taken from `fd`. The line keeps its
// '\n', and end of file returns what was read so far, which may be empty.
Result<std::string> ReadLine(int fd) {
  std::string line;
  char c;
  for (;;) {
    auto n = ReadSome(fd, &c, 1);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return line;
    line.push_back(c);
    if (c == '\n') return line;
  }
}

}  // namespace base

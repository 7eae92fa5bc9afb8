#include "companion/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "companion/core/fail.h"

namespace companion::core {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

base::Result<std::string> Bounded(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Fail("local file unavailable");
  if (!S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kPrivateFileLimit)) {
    return Fail("expected bounded regular file");
  }
  if ((st.st_mode & 0077) != 0) {
    return Fail("local configuration and candidates must be private (chmod 600)");
  }
  // O_NOFOLLOW: a link put in place after the status check is refused, not followed.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return Fail("cannot read local file");
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail("cannot read local file");
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

base::Status PrivateWrite(const std::string& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (fd.get() < 0) return Fail("cannot exclusively create private artifact");
  while (!bytes.empty()) {
    ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("cannot save private artifact");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
#ifdef F_FULLFSYNC
  if (::fcntl(fd.get(), F_FULLFSYNC) == 0) return {};
#endif
  if (::fsync(fd.get()) != 0) return Fail("cannot save private artifact");
  return {};
}

std::string ParentDir(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string_view dir = path.substr(0, slash);
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  return dir.empty() ? std::string("/") : std::string(dir);
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace companion::core

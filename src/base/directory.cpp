#include "base/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace base {

namespace {

// Appends the names that `d` lists, "." and ".." left out, and closes it: 0, or the
// errno value of a failed read (the names before it are kept).
int ReadNames(DIR* d, std::vector<std::string>& names) {
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      err = errno;
      break;
    }
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return err;
}

}  // namespace

Result<std::vector<std::string>> ListDirectory(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::unexpected(SysError("open", dir, errno));
  std::vector<std::string> names;
  (void)ReadNames(d, names);
  return names;
}

Result<std::vector<std::string>> ListDirectoryAt(int dir_fd, std::string_view shown) {
  // The listing reads through a duplicate, which closedir closes; the two share one
  // read position, so the listing starts at the beginning.
  const int own = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return std::unexpected(SysError("open", shown, errno));
  DIR* d = ::fdopendir(own);
  if (d == nullptr) {
    const int err = errno;
    ::close(own);
    return std::unexpected(SysError("open", shown, err));
  }
  ::rewinddir(d);
  std::vector<std::string> names;
  if (const int err = ReadNames(d, names); err != 0) {
    return std::unexpected(SysError("readdir", shown, err));
  }
  return names;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace base

#include "companion/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/file.h"
#include "companion/core/fail.h"

namespace companion::core {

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
  auto fd = base::Open(path, O_RDONLY | O_NOFOLLOW);
  if (!fd) return Fail("cannot read local file");
  auto bytes = base::ReadAll(fd->get());
  if (!bytes) return Fail("cannot read local file");
  return std::move(*bytes);
}

namespace {

base::Status WriteNew(base::SysResult<base::Fd> fd, std::string_view bytes) {
  if (!fd) return Fail("cannot exclusively create private artifact");
  if (!base::WriteAll(fd->get(), bytes) || !base::Sync(fd->get())) {
    return Fail("cannot save private artifact");
  }
  return {};
}

}  // namespace

base::Status PrivateWrite(const std::string& path, std::string_view bytes) {
  return WriteNew(base::CreateExclusive(path, 0600), bytes);
}

base::Status PrivateWriteAt(int dir_fd, std::string_view name, std::string_view bytes) {
  return WriteNew(base::OpenBeneath(dir_fd, name, O_WRONLY | O_CREAT | O_EXCL, 0600), bytes);
}

}  // namespace companion::core

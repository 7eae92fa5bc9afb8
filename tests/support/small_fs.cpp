/*
 * Mounts a tmpfs over an existing directory, only when the effective user is root. The constructor
 * records success in mounted_, which Resize and the destructor check before touching the mount,
 * while Fill and Available act on whatever is at the directory.
 */
#include "support/small_fs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

namespace testing_support {

namespace {

std::string Options(std::size_t bytes) { return "size=" + std::to_string(bytes) + ",mode=0700"; }

}  // namespace

SmallFs::SmallFs(std::string dir, std::size_t bytes) : dir_(std::move(dir)) {
  // Any other user makes no attempt, so mounted() stays false.
  if (::geteuid() != 0) return;
  mounted_ =
      ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, Options(bytes).c_str()) == 0;
}

SmallFs::~SmallFs() {
  // MNT_DETACH detaches at once, even while files there are still open.
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

bool SmallFs::Resize(std::size_t bytes) {
  return mounted_ && ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV,
                             Options(bytes).c_str()) == 0;
}

void SmallFs::Fill(const std::string& name) const {
  const int fd =
      ::open((dir_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

std::size_t SmallFs::Available() const {
  struct statvfs st;
  if (::statvfs(dir_.c_str(), &st) != 0) return 0;
  return static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace testing_support

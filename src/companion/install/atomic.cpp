// Replacing one file: a temporary file in the destination's directory, written,
// synced and renamed over the destination, so that a reader sees the old bytes or
// all of the new ones.
#include <fcntl.h>
#include <unistd.h>

#include "base/clock.h"
#include "base/file.h"
#include "companion/core/fail.h"
#include "companion/core/files.h"
#include "companion/install/directories.h"
#include "companion/install/writes.h"

namespace companion::install {

base::Status Atomic(const std::string& path, std::string_view bytes, bool executable) {
  const std::string parent = base::ParentDir(path);
  if (parent.empty() || parent == path) return core::Fail("missing parent");
  auto dir = OpenDir(parent);
  if (!dir) return std::unexpected(std::move(dir.error()));
  const std::string name = BaseName(path);
  const std::string temporary =
      ".tovo-install-" + std::to_string(::getpid()) + "-" + base::EpochNanosNow();
  if (auto written = core::PrivateWriteAt(dir->get(), temporary, bytes); !written) {
    return written;
  }
  // A temporary file that will not be renamed into place is removed again.
  if (executable) {
    auto fd = base::OpenBeneath(dir->get(), temporary, O_RDONLY);
    if (!fd || !base::SetMode(fd->get(), 0700)) {
      (void)base::RemoveAt(dir->get(), temporary, false);
      return core::Fail("cannot set executable permissions");
    }
  }
  if (!base::RenameAt(dir->get(), temporary, name)) {
    (void)base::RemoveAt(dir->get(), temporary, false);
    return core::Fail("cannot commit installation file");
  }
  return {};
}

}  // namespace companion::install

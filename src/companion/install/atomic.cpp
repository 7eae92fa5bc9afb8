// Replacing one file: a temporary file in the destination's directory, written,
// synced and renamed over the destination, so that a reader sees the old bytes or
// all of the new ones; a failed write leaves no temporary file behind.
#include "base/file.h"
#include "companion/core/fail.h"
#include "companion/install/directories.h"
#include "companion/install/writes.h"

namespace companion::install {

base::Status Atomic(const std::string& path, std::string_view bytes, bool executable) {
  const std::string parent = base::ParentDir(path);
  if (parent.empty() || parent == path) return core::Fail("missing parent");
  auto dir = OpenDir(parent);
  if (!dir) return std::unexpected(std::move(dir.error()));
  auto written = base::WriteWholeAt(dir->get(), BaseName(path), bytes, executable ? 0700 : 0600,
                                    base::Placement::kReplace, {".tovo-install-", ""});
  if (written) return {};
  switch (written.error().step) {
    case base::WholeWriteError::kCreate:
      return core::Fail("cannot exclusively create private artifact");
    case base::WholeWriteError::kWrite:
      return core::Fail("cannot save private artifact");
    case base::WholeWriteError::kMode:
      return core::Fail("cannot set executable permissions");
    case base::WholeWriteError::kPlace:
      break;
  }
  return core::Fail("cannot commit installation file");
}

}  // namespace companion::install

// LoadDirectory: every file under a pack directory, read through the limits, no
// link followed, then validated against the accepted manifest.

#include "base/walk.h"
#include "tovo/importprofile/internal.h"
#include "tovo/importprofile/pack.h"

namespace tovo::importprofile {

namespace internal {

base::Result<PackFiles> ReadPackFiles(const std::string& path) {
  PackFiles files;
  std::size_t total = 0;
  auto walked = base::WalkTree(path, [&](const base::TreeEntry& entry) -> base::Status {
    switch (entry.type) {
      case base::EntryType::kLink:
        return base::Fail("pack symlinks are unsupported");
      case base::EntryType::kDirectory:
        return {};
      case base::EntryType::kOther:
        // A FIFO would stall the read and a device has no end: only regular
        // files are read.
        return base::Fail("unsupported pack file type: " + entry.path);
      case base::EntryType::kRegular:
        break;
    }
    auto bytes = base::ReadEntry(entry, kMaxFileBytes + 1);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() > kMaxFileBytes) return base::Fail("pack file exceeds limit");
    total += bytes->size();
    if (total > kMaxPackBytes || files.size() >= kMaxFiles)
      return base::Fail("pack exceeds limits");
    files.emplace(entry.path, std::move(*bytes));
    return {};
  });
  if (!walked) return std::unexpected(walked.error());
  return files;
}

}  // namespace internal

base::Result<Pack> LoadDirectory(const std::string& path) {
  auto files = internal::ReadPackFiles(path);
  if (!files) return std::unexpected(files.error());
  return DecodePack(std::move(*files), kAcceptedManifestHash);
}

}  // namespace tovo::importprofile

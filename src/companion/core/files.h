// The companion's private files: `Bounded` reads a small private file without
// following a link, `PrivateWrite` creates a new private file durably, and
// `PrivateWriteWhole` puts a private file in place only once it is whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file.h"

namespace companion::core {

inline constexpr std::size_t kPrivateFileLimit = 65536;

// The content of a regular file (not a link) of at most 64 KiB with no group or
// other permission bits. The file is opened once, without following a link and
// without blocking (a pipe in its place stalls nothing); its descriptor is checked
// and at most one byte beyond the bound is read, so a file that grew after the
// check is refused rather than read whole.
base::Result<std::string> Bounded(const std::string& path);

// Creates `path` exclusively with mode 0600, writes `bytes` and syncs it. Nothing
// existing at the path (a link included) is followed or replaced; a file whose
// write or sync failed stays.
base::Status PrivateWrite(const std::string& path, std::string_view bytes);

// Writes `bytes` to a private file (mode 0600) in the directory of `path` and puts
// it at `path` as `placement` says, once written and synced (base::WriteWholeAt,
// temporary names from `temp`). Fails with "cannot exclusively create private
// artifact" when no temporary file can be made, "cannot save private artifact"
// when it cannot be written or synced, and `place_failure` when it cannot be put
// at `path`; nothing the call created remains after a failure.
base::Status PrivateWriteWhole(const std::string& path, std::string_view bytes,
                               base::Placement placement, std::string_view place_failure,
                               base::TempName temp);

}  // namespace companion::core

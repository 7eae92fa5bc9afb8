// The companion's private files: `Bounded` reads a small private file without
// following a link, `PrivateWrite` creates a new private file durably.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace companion::core {

inline constexpr std::size_t kPrivateFileLimit = 65536;

// The content of a regular file (not a link) of at most 64 KiB with no group or
// other permission bits.
base::Result<std::string> Bounded(const std::string& path);

// Creates `path` exclusively with mode 0600, writes `bytes` and syncs it. Nothing
// existing at the path (a link included) is followed or replaced; a file whose
// write or sync failed stays.
base::Status PrivateWrite(const std::string& path, std::string_view bytes);

// The same for the file `name` (one component) in the directory `dir_fd`.
base::Status PrivateWriteAt(int dir_fd, std::string_view name, std::string_view bytes);

}  // namespace companion::core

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

// The directory part of an absolute path ("/" for a file in the root), or "" when
// the path has no "/".
std::string ParentDir(std::string_view path);

// `dir` and `name` joined by one "/".
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace companion::core

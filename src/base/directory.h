// Directory entries: the names a directory lists, whether a path names something,
// and the rename that puts a new file in place of an old one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// The names of the entries of `dir`, "." and ".." left out, in the order the system
// lists them; nullopt when the directory cannot be opened. An error while listing
// ends the list early.
std::optional<std::vector<std::string>> ListDirectory(const std::string& dir);

// The names of the entries of the directory `dir_fd` (open for reading; "." and ".."
// left out), in the order the system lists them; `dir_fd` stays open. A failure
// reads "open SHOWN: reason" (the directory cannot be read through its descriptor) or
// "readdir SHOWN: reason".
Result<std::vector<std::string>> ListDirectoryAt(int dir_fd, std::string_view shown);

// Whether the status of `path` can be taken, symbolic links followed (so a link
// counts only when its target exists).
bool Exists(const std::string& path);

// Renames `from` to `to`, replacing what `to` names; false when that fails.
bool Rename(const std::string& from, const std::string& to);

}  // namespace base

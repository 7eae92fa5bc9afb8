// Directory entries: the names a directory lists, and whether a path names something.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

// The names of the entries of `dir`, "." and ".." left out, in the order the system
// lists them. A directory that cannot be opened fails with "open DIR: reason"; an
// error while listing ends the list early.
Result<std::vector<std::string>> ListDirectory(const std::string& dir);

// The names of the entries of the directory `dir_fd` (open for reading; "." and ".."
// left out), in the order the system lists them; `dir_fd` stays open. A failure
// reads "open SHOWN: reason" (the directory cannot be read through its descriptor) or
// "readdir SHOWN: reason".
Result<std::vector<std::string>> ListDirectoryAt(int dir_fd, std::string_view shown);

// Whether the status of `path` can be taken, symbolic links followed (so a link
// counts only when its target exists).
bool Exists(const std::string& path);

}  // namespace base

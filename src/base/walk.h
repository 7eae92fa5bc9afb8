// A depth-first walk of a directory tree that never follows a symbolic link, and
// bounded reads of the files it finds.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/error.h"

namespace base {

enum class EntryType { kDirectory, kLink, kRegular, kOther };

struct TreeEntry {
  std::string path;   // relative to the root, "/"-separated; "." for the root itself
  std::string shown;  // the root path joined with `path`, for messages
  EntryType type = EntryType::kOther;
  int parent_fd = -1;  // the open directory that holds the entry (AT_FDCWD for the root)
  std::string name;    // its name in parent_fd (the root path as given for the root)
};

// Visits `root`, then, when it is a directory, everything below it: the entries of
// each directory in ascending byte order of their names, each subdirectory's
// entries right after the subdirectory itself. Links are reported, never followed.
// The first error, the walk's own ("lstat PATH: reason", ...) or one that `visit`
// returns, ends the walk and is returned.
Status WalkTree(const std::string& root, const std::function<Status(const TreeEntry&)>& visit);

// At most `max` bytes of the regular file at `entry`, opened without following a
// link (during the walk that visits it: the parent's descriptor is open only then).
Result<std::string> ReadEntry(const TreeEntry& entry, std::size_t max);

}  // namespace base

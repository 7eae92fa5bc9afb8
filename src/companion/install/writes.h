// The installer's guarded writes. Planning reads only: `Add` appends one `Change`
// for each destination whose bytes will change, with the bytes it held then. The
// write phase rechecks every destination against the plan, backs up each file it
// replaces, writes the changes in plan order through a temporary file and a rename,
// and undoes the changes already made, last first, when a write fails. No symbolic
// link on a destination's path is followed: every read, directory creation and
// temporary file goes through directories opened one component at a time without
// following a link.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace companion::install {

// The largest destination that is read (128 MiB).
inline constexpr std::size_t kDestinationLimit = 134217728;

// One planned write.
struct Change {
  std::string path;                     // absolute destination
  std::optional<std::string> previous;  // its bytes when planned; nullopt: no file
  std::string content;                  // the bytes it will hold
  bool executable = false;              // mode 0700 instead of 0600
};

// The changes in the order of the `Add` calls, which is also the order of the writes;
// a change's position names its backup file.
using Plan = std::vector<Change>;

struct AddFlags {
  bool keep = false;     // an existing destination is left as it is, whatever it holds
  bool replace = false;  // an existing destination with other bytes may be replaced
  bool executable = false;
};

// Refuses a path when it, or any existing ancestor, is a symbolic link (naming the
// link found first, from the full path upward).
base::Status SafePath(const std::string& path);

// The destination's bytes, or nullopt when nothing is there.
base::Result<std::optional<std::string>> Existing(const std::string& path);

// Plans `content` for `path` as the flags allow: nothing when it is already there or
// kept, a conflict when it differs and may not be replaced.
base::Status Add(Plan& plan, const std::string& path, std::string content, AddFlags flags);

// `Add` for a destination already read: `previous` is what `Existing` returned, so
// that the recheck compares against the very bytes the content was built from.
base::Status AddRead(Plan& plan, const std::string& path, std::optional<std::string> previous,
                     std::string content, AddFlags flags);

// Creates the directory `path` and its missing ancestors with mode 0700.
base::Status Dir(const std::string& path);

// Replaces the file `path` with `bytes` (mode 0600, or 0700 when `executable`)
// through a temporary file in the same directory and a rename.
base::Status Atomic(const std::string& path, std::string_view bytes, bool executable);

// The write phase: recheck, then backups under `home` and writes, undone on failure.
base::Status WritePlan(const Plan& plan, const std::string& home);

}  // namespace companion::install

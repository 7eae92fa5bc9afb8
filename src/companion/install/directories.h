// How the guarded writes reach a destination's directory: opened from the root one
// component at a time, never through a symbolic link, so that a directory swapped
// for a link after the checks cannot redirect a read or a write.
#pragma once

#include <string>

#include "base/error.h"
#include "base/file.h"

namespace companion::install {

// The last component of an absolute path.
std::string BaseName(const std::string& path);

// The directory that holds `path`, opened without following a link; a failure keeps
// its errno.
base::Result<base::Fd> OpenParent(const std::string& path);

// `Dir(path)`, returning the directory opened.
base::Result<base::Fd> OpenDir(const std::string& path);

}  // namespace companion::install

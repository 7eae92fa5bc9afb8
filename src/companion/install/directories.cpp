/*
 * Path helpers for guarded writes: the last component of a destination, and its parent directory
 * opened from the root.
 */
#include "companion/install/directories.h"

#include <fcntl.h>

namespace companion::install {

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

base::Result<base::Fd> OpenParent(const std::string& path) {
  auto root = base::Open("/", O_RDONLY | O_DIRECTORY);
  if (!root) return root;
  const std::string parent = base::ParentDir(path);
  // The parent is absolute, so dropping its leading "/" makes it relative to the root descriptor.
  return base::OpenDirectoryBeneath(root->get(), std::string_view(parent).substr(1));
}

}  // namespace companion::install

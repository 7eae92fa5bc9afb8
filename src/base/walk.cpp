/*
 * Walks a directory tree through directory descriptors. Each directory is opened relative to its
 * parent's descriptor without following a link, its names are sorted, and each child is stat-ed
 * and visited, subtree first, before the next sibling. The first error ends the walk. A child's
 * parent_fd is open only while the Visit call that opened its directory runs, so ReadEntry works
 * only from inside the visitor.
 */
#include "base/walk.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/directory.h"
#include "base/error.h"
#include "base/file.h"

namespace base {

namespace {

EntryType TypeOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return EntryType::kDirectory;
  if (S_ISLNK(st.st_mode)) return EntryType::kLink;
  if (S_ISREG(st.st_mode)) return EntryType::kRegular;
  return EntryType::kOther;
}

// The root's relative path is ".", so its children get bare names ("a" rather than "./a") and
// their children get "a/b".
std::string Join(const std::string& dir, const std::string& name) {
  return dir == "." ? name : dir + "/" + name;
}

std::string Shown(const std::string& root, const std::string& relative) {
  return relative == "." ? root : root + "/" + relative;
}

class Walker {
 public:
  Walker(const std::string& root, const std::function<Status(const TreeEntry&)>& visit)
      : root_(root), visit_(visit) {}

  // Calls the visitor first, so an error it returns stops the walk before any directory is opened.
  // Only kDirectory entries are descended into, which leaves links unfollowed.
  Status Visit(const TreeEntry& entry) {
    if (auto st = visit_(entry); !st) return st;
    if (entry.type != EntryType::kDirectory) return {};
    const std::string& shown = entry.shown;
    Fd dir(::openat(entry.parent_fd, entry.name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return std::unexpected(SysError("open", shown, errno));
    auto names = Names(dir.get(), shown);
    if (!names) return std::unexpected(names.error());
    for (const std::string& name : *names) {
      TreeEntry child;
      child.path = Join(entry.path, name);
      child.shown = Shown(root_, child.path);
      child.parent_fd = dir.get();
      child.name = name;
      // The type comes from fstatat with AT_SYMLINK_NOFOLLOW, so a link to a directory is reported
      // as kLink and is never entered.
      struct stat st {};
      if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(SysError("lstat", child.shown, errno));
      }
      child.type = TypeOf(st);
      if (auto walked = Visit(child); !walked) return walked;
    }
    return {};
  }

 private:
  // The names in directory `fd` (without "." and ".."), in ascending byte order.
  static Result<std::vector<std::string>> Names(int fd, const std::string& shown) {
    auto names = ListDirectoryAt(fd, shown);
    if (names) std::sort(names->begin(), names->end());
    return names;
  }

  // These are references to WalkTree's arguments, so a Walker must not outlive the call that built
  // it.
  const std::string& root_;
  const std::function<Status(const TreeEntry&)>& visit_;
};

}  // namespace

Status WalkTree(const std::string& root, const std::function<Status(const TreeEntry&)>& visit) {
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0) return std::unexpected(SysError("lstat", root, errno));
  TreeEntry entry;
  entry.path = ".";
  entry.shown = root;
  entry.type = TypeOf(st);
  entry.parent_fd = AT_FDCWD;
  entry.name = root;
  return Walker(root, visit).Visit(entry);
}

Result<std::string> ReadEntry(const TreeEntry& entry, std::size_t max) {
  const std::string& shown_path = entry.shown;
  // O_NONBLOCK: something swapped in for the file since the walk saw it (a FIFO)
  // must not stall the open; it is refused below.
  Fd file(::openat(entry.parent_fd, entry.name.c_str(),
                   O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return std::unexpected(SysError("open", shown_path, errno));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(SysError("stat", shown_path, errno));
  // Anything but a regular file is refused with EINVAL before a single byte is read.
  if (!S_ISREG(st.st_mode)) return std::unexpected(SysError("open", shown_path, EINVAL));
  auto bytes = ReadUpTo(file.get(), max);
  if (!bytes) return std::unexpected(SysError("read", shown_path, bytes.error().sys_errno));
  return std::move(*bytes);
}

}  // namespace base

// The read side of the guarded writes: the link check, the destination read and the
// private directories.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/file.h"
#include "companion/core/fail.h"
#include "companion/install/directories.h"
#include "companion/install/writes.h"

namespace companion::install {

namespace {

constexpr std::string_view kNotBounded = "expected bounded regular destination file";

// A negative size is refused before the cast, so it cannot wrap to a huge unsigned value and pass
// the limit.
bool Bounded(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_size >= 0 &&
         static_cast<std::size_t>(st.st_size) <= kDestinationLimit;
}

}  // namespace

// Walks from the path up through every ancestor, taking link status without following links.
base::Status SafePath(const std::string& path) {
  std::string p = path;
  for (;;) {
    auto st = base::LinkStatus(p);
    // A missing component is allowed because the install may create it; any other inspection
    // failure refuses the path.
    if (!st && st.error().sys_errno != ENOENT) return core::Fail("cannot inspect install path");
    if (st && S_ISLNK(st->st_mode)) return core::Fail("refusing symlink destination: " + p);
    std::string parent = base::ParentDir(p);
    // Stops once the parent is empty or equals the path itself, as happens at the root.
    if (parent.empty() || parent == p) return {};
    p = std::move(parent);
  }
}

// Gives nullopt when the parent directory or the file is absent, otherwise the file's bytes,
// always within kDestinationLimit.
base::Result<std::optional<std::string>> Existing(const std::string& path) {
  if (auto safe = SafePath(path); !safe) return std::unexpected(std::move(safe.error()));
  auto dir = OpenParent(path);
  if (!dir) {
    if (dir.error().sys_errno == ENOENT) return std::nullopt;
    // Every other failure to reach the directory gets the same message as a file that is not
    // bounded.
    return core::Fail(kNotBounded);
  }
  const std::string name = BaseName(path);
  auto st = base::StatAt(dir->get(), name);
  if (!st) {
    if (st.error().sys_errno == ENOENT) return std::nullopt;
    return core::Fail(kNotBounded);
  }
  if (!Bounded(*st)) return core::Fail(kNotBounded);
  // O_NONBLOCK: should a pipe take the file's place now, the open does not wait.
  auto fd = base::OpenBeneath(dir->get(), name, O_RDONLY | O_NONBLOCK);
  if (!fd) return core::Fail("cannot read existing file");
  auto opened = base::StatusOf(fd->get());
  // Checked again on the opened descriptor, because the entry may have been replaced between the
  // stat by name and the open.
  if (!opened || !Bounded(*opened)) return core::Fail(kNotBounded);
  // Asking for one byte past the limit shows whether the file grew after both status checks.
  auto bytes = base::ReadUpTo(fd->get(), kDestinationLimit + 1);
  if (!bytes) return core::Fail("cannot read existing file");
  if (bytes->size() > kDestinationLimit) return core::Fail(kNotBounded);
  return std::optional<std::string>(std::move(*bytes));
}

base::Result<base::Fd> OpenDir(const std::string& path) {
  if (auto safe = SafePath(path); !safe) return std::unexpected(std::move(safe.error()));
  // Created only after the link check, with mode 0700; the opened directory is returned to the
  // caller.
  auto fd = base::MakeDirectories(path, 0700);
  if (!fd) return core::Fail("cannot create installation directory");
  return std::move(*fd);
}

// The same checks and creation as OpenDir, for callers that do not need the descriptor.
base::Status Dir(const std::string& path) {
  auto fd = OpenDir(path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return {};
}

}  // namespace companion::install

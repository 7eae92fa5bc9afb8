/*
 * Reads and writes the companion's private files on top of the base file helpers. Bounded opens
 * without following links and judges either the path's own status or the open descriptor's status
 * with Refusal, so a refused file gives the same message whether or not the open worked.
 * PrivateWrite and PrivateWriteWhole turn base write errors into the companion's fixed texts.
 */
#include "companion/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/file.h"
#include "companion/core/fail.h"

namespace companion::core {

namespace {

constexpr std::string_view kNotBounded = "expected bounded regular file";

// The refusal that the status `st` calls for, or "" when it passes.
std::string_view Refusal(const struct stat& st) {
  // One message covers both a non-regular file and one over 64 KiB. Type and size are checked
  // before the permission bits, so a 0755 directory reports its type.
  if (!S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kPrivateFileLimit)) {
    return kNotBounded;
  }
  if ((st.st_mode & 0077) != 0) {
    return "local configuration and candidates must be private (chmod 600)";
  }
  return {};
}

}  // namespace

base::Result<std::string> Bounded(const std::string& path) {
  auto fd = base::Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) {
    // Why it cannot be opened, told by the path's own status: missing, a link or
    // something else refused, or a file that exists but cannot be opened.
    auto st = base::LinkStatus(path);
    if (!st) return Fail("local file unavailable");
    if (std::string_view refused = Refusal(*st); !refused.empty()) return Fail(refused);
    return Fail("cannot read local file");
  }
  auto st = base::StatusOf(fd->get());
  if (!st) return Fail("cannot read local file");
  if (std::string_view refused = Refusal(*st); !refused.empty()) return Fail(refused);
  // Reading one byte past the limit catches a file that grew after the status check: 65537 bytes
  // read is refused, and 65536 is accepted.
  auto bytes = base::ReadUpTo(fd->get(), kPrivateFileLimit + 1);
  if (!bytes) return Fail("cannot read local file");
  if (bytes->size() > kPrivateFileLimit) return Fail(kNotBounded);
  return std::move(*bytes);
}

base::Status PrivateWrite(const std::string& path, std::string_view bytes) {
  auto fd = base::CreateExclusive(path, 0600);
  if (!fd) return Fail("cannot exclusively create private artifact");
  if (!base::WriteAll(fd->get(), bytes) || !base::Sync(fd->get())) {
    return Fail("cannot save private artifact");
  }
  return {};
}

base::Status PrivateWriteWhole(const std::string& path, std::string_view bytes,
                               base::Placement placement, std::string_view place_failure,
                               base::TempName temp) {
  const std::string parent = base::ParentDir(path);
  auto dir = base::Open(parent.empty() ? "." : parent, O_RDONLY | O_DIRECTORY);
  if (!dir) return Fail("cannot exclusively create private artifact");
  // rfind gives npos when there is no slash, and npos + 1 wraps to 0, so the whole path becomes
  // the name, which matches the "." directory opened above.
  const std::string name = path.substr(path.rfind('/') + 1);
  auto written = base::WriteWholeAt(dir->get(), name, bytes, 0600, placement, temp);
  if (written) return {};
  // Each failing step maps to a fixed text; only kPlace uses the caller's message.
  switch (written.error().step) {
    case base::WholeWriteError::kCreate:
      return Fail("cannot exclusively create private artifact");
    case base::WholeWriteError::kWrite:
    case base::WholeWriteError::kMode:
      return Fail("cannot save private artifact");
    case base::WholeWriteError::kPlace:
      break;
  }
  return Fail(place_failure);
}

}  // namespace companion::core

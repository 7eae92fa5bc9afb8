// Names the response buffer and reads it back.
#include "companion/runner/response.h"

#include <fcntl.h>

#include "base/file.h"
#include "companion/core/fail.h"
#include "companion/core/json.h"
#include "companion/runner/cli.h"

namespace companion::runner {

// For pid 42 at 1,500,000,000,123 ns past the epoch this gives "call-42-1500000000123".
std::string BufferName(pid_t pid, std::chrono::system_clock::time_point now) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  return "call-" + std::to_string(pid) + "-" + std::to_string(ns < 0 ? 0 : ns);
}

base::Result<base::json::Value> ReadBack(const std::string& path) {
  // With O_NOFOLLOW the open fails when the last path component is a symbolic link, and that
  // failure reports "response unavailable".
  auto fd = base::Open(path, O_RDONLY | O_NOFOLLOW);
  if (!fd) return core::Fail("response unavailable");
  // Asking for one byte past kOutputLimit tells an oversized buffer apart from one exactly at the
  // limit, without reading the rest of it.
  auto bytes = base::ReadUpTo(fd->get(), kOutputLimit + 1);
  if (!bytes) return core::Fail("response unavailable");
  if (bytes->size() > kOutputLimit) return core::Fail("registry response too large");
  return core::Parse(*bytes);
}

}  // namespace companion::runner

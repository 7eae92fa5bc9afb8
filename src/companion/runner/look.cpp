// The runner's look at its child, and the wait between two looks.
#include "companion/runner/look.h"

#include <sys/stat.h>

#include "base/file.h"
#include "companion/runner/cli.h"

namespace companion::runner {

Look LookAt(const std::string& buffer, std::chrono::nanoseconds elapsed, base::Child& child) {
  auto st = base::PathStatus(buffer);
  if (st && st->st_size > static_cast<off_t>(kOutputLimit)) {
    return Look::kBound;
  }
  if (elapsed > kTimeLimit) return Look::kBound;
  auto ended = child.TryWait();
  if (!ended) return Look::kUnobservable;
  if (!*ended) return Look::kRunning;
  return (*ended)->Success() ? Look::kSucceeded : Look::kFailed;
}

void AwaitEnd(const base::Child& child, int wake_fd) {
  // The pidfd turns readable when the child ends, so the run ends right after the
  // client does; without one this is a plain sleep of one interval. A negative
  // descriptor is skipped by poll.
  base::AwaitReadable(child.pidfd(), wake_fd, static_cast<int>(kPollInterval.count()));
}

}  // namespace companion::runner

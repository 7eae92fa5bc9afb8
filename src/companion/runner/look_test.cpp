// One look at the child: the output bound before the time bound before the child,
// so a child that has already ended is still caught by a bound it passed.
#include "companion/runner/look.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "companion/runner/cli.h"

namespace companion::runner {
namespace {

using std::chrono::nanoseconds;

// A child in a known state: still running, or ended with `script`'s outcome.
base::Child Started(const std::string& script, bool wait_for_end) {
  const std::vector<std::string> args{"-c", script};
  auto child = base::Spawn("/bin/sh", args, {});
  EXPECT_TRUE(child);
  if (wait_for_end) {
    pollfd p{child->pidfd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, -1), 1);
  }
  return std::move(*child);
}

TEST(LookAt, BoundsComeBeforeTheChild) {
  char t[] = "/tmp/tovo-look-XXXXXX";
  const std::string dir = ::mkdtemp(t);
  const std::string exact = dir + "/exact", over = dir + "/over", missing = dir + "/missing";
  std::ofstream(exact, std::ios::binary) << std::string(kOutputLimit, 'a');
  std::ofstream(over, std::ios::binary) << std::string(kOutputLimit + 1, 'a');
  const nanoseconds limit = kTimeLimit, past = kTimeLimit + nanoseconds(1);
  struct Case {
    std::string script;  // "" for a child that still runs
    std::string buffer;
    nanoseconds elapsed;
    Look look;
  } cases[] = {
      {"", exact, nanoseconds(0), Look::kRunning},
      {"", exact, limit, Look::kRunning},
      {"", missing, limit, Look::kRunning},
      {"", over, nanoseconds(0), Look::kBound},
      {"", exact, past, Look::kBound},
      {"exit 0", exact, limit, Look::kSucceeded},
      {"exit 0", missing, nanoseconds(0), Look::kSucceeded},
      {"exit 1", exact, nanoseconds(0), Look::kFailed},
      {"kill -KILL $$", exact, nanoseconds(0), Look::kFailed},
      // Ended already, and still past a bound.
      {"exit 0", over, nanoseconds(0), Look::kBound},
      {"exit 0", exact, past, Look::kBound},
      {"exit 1", exact, past, Look::kBound},
  };
  for (const Case& c : cases) {
    base::Child child = Started(c.script.empty() ? "exec sleep 30" : c.script, !c.script.empty());
    EXPECT_EQ(LookAt(c.buffer, c.elapsed, child), c.look) << c.script << " " << c.buffer;
    if (child.Kill(SIGKILL)) (void)child.Wait();
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace companion::runner

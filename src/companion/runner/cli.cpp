// Runs the client once under the runner's bounds.
#include "companion/runner/cli.h"

#include <fcntl.h>
#include <signal.h>

#include <vector>

#include "base/file.h"
#include "base/process.h"
#include "base/stop.h"
#include "companion/core/fail.h"
#include "companion/core/files.h"
#include "companion/runner/child_env.h"
#include "companion/runner/leftovers.h"
#include "companion/runner/look.h"
#include "companion/runner/response.h"

namespace companion::runner {

namespace {

// Only seen when a stop signal does not end the process once the run is undone.
constexpr std::string_view kStopped = "stopped by a signal";

// Removes the response buffer when the run ends, whatever ended it.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(const std::string& path) : path_(path) {}
  ~RemoveOnExit() { (void)base::RemoveFile(path_); }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

 private:
  const std::string& path_;
};

base::Result<base::Child> Start(const core::App& app, const std::string& buffer,
                                std::string_view command, std::string_view value) {
  auto out = base::Open(buffer, O_WRONLY | O_NOFOLLOW);
  if (!out) return core::Fail("cannot open response buffer");
  auto null = base::Open("/dev/null", O_RDWR);
  if (!null) return core::Fail("could not start trusted tovo CLI");
  const std::vector<std::string> args{std::string(command), std::string(value), "--json",
                                      "--timeout", "10s"};
  const std::vector<std::string> env = ChildEnvironment(ProcessEnvironment(), app);
  base::SpawnOptions options;
  options.env = env;
  options.stdin_fd = null->get();
  options.stdout_fd = out->get();
  options.stderr_fd = null->get();
  // The child, and whatever it starts, dies with the companion.
  options.tied = true;
  auto child = base::Spawn(app.config.tovo_bin, args, options);
  // Returning closes both: from here on only the child holds the buffer open for
  // writing.
  if (!child) return core::Fail("could not start trusted tovo CLI");
  return child;
}

}  // namespace

base::Result<base::json::Value> Cli(const core::App& app, std::string_view command,
                                    std::string_view value) {
  // A stop signal during the run kills the child and removes the buffer before it
  // ends the companion: the scope outlives everything below and raises it again.
  const base::StopScope stop;
  const auto now = std::chrono::system_clock::now();
  RemoveLeftoverBuffers(app.queue, now);
  const std::string buffer = base::JoinPath(app.queue, BufferName(base::CurrentProcessId(), now));
  if (auto made = core::PrivateWrite(buffer, ""); !made) return std::unexpected(made.error());
  const RemoveOnExit remove(buffer);
  auto held = HoldBuffer(buffer);
  if (!held) return std::unexpected(held.error());
  if (stop.stopped()) return core::Fail(kStopped);
  auto child = Start(app, buffer, command, value);
  if (!child) return std::unexpected(child.error());
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (stop.stopped()) {
      (void)child->Kill(SIGKILL);
      (void)child->Wait();
      return core::Fail(kStopped);
    }
    switch (LookAt(buffer, std::chrono::steady_clock::now() - start, *child)) {
      case Look::kRunning:
        AwaitEnd(*child, stop.wake_fd());
        break;
      case Look::kSucceeded:
        return ReadBack(buffer);
      case Look::kFailed:
        return core::Fail(
            "registry operation failed; check credentials, recipe validity and connectivity");
      case Look::kUnobservable:
        return core::Fail("cannot observe CLI process");
      case Look::kBound:
        (void)child->Kill(SIGKILL);
        (void)child->Wait();
        return core::Fail(
            "registry call exceeded output/time bound; inspect before retrying writes");
    }
  }
}

}  // namespace companion::runner

// Runs the client once under the runner's bounds.
#include "companion/runner/cli.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

#include "base/file.h"
#include "base/process.h"
#include "companion/core/fail.h"
#include "companion/core/files.h"
#include "companion/runner/child_env.h"
#include "companion/runner/look.h"
#include "companion/runner/response.h"

namespace companion::runner {

namespace {

// Removes the response buffer when the run ends, whatever ended it.
class RemoveOnExit {
 public:
  explicit RemoveOnExit(const std::string& path) : path_(path) {}
  ~RemoveOnExit() { (void)::unlink(path_.c_str()); }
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
  auto child = base::Spawn(app.config.tovo_bin, args, options);
  // Returning closes both: from here on only the child holds the buffer open for
  // writing.
  if (!child) return core::Fail("could not start trusted tovo CLI");
  return child;
}

}  // namespace

base::Result<base::json::Value> Cli(const core::App& app, std::string_view command,
                                    std::string_view value) {
  const std::string buffer =
      base::JoinPath(app.queue, BufferName(::getpid(), std::chrono::system_clock::now()));
  if (auto made = core::PrivateWrite(buffer, ""); !made) return std::unexpected(made.error());
  const RemoveOnExit remove(buffer);
  auto child = Start(app, buffer, command, value);
  if (!child) return std::unexpected(child.error());
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    switch (LookAt(buffer, std::chrono::steady_clock::now() - start, *child)) {
      case Look::kRunning:
        AwaitEnd(*child);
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

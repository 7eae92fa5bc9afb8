// tovo-agent: the companion that serves the registry to coding agents.
#include <csignal>
#include <string>
#include <vector>

#include "base/sink.h"
#include "companion/commands.h"
#include "companion/core/env.h"

int main(int argc, char** argv) {
  // A closed output pipe is reported as a failed write (status 1), not a signal death.
  // Children must get the default disposition back before they run.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  base::FdSink out(1);
  base::FdSink err(2);
  auto status = companion::Run(args, companion::core::ProcessEnv(), 0, out, err);
  if (status) return 0;
  err.Write("tovo-agent: " + status.error().text + "\n");
  return 1;
}

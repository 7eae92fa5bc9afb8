#include "companion/commands.h"

#include <optional>

#include "base/file.h"
#include "companion/core/config.h"
#include "companion/core/fail.h"
#include "companion/core/json.h"
#include "companion/hook/hook.h"
#include "companion/hook/mode.h"
#include "companion/install/install.h"
#include "companion/mcp/server.h"
#include "companion/mcp/tools.h"
#include "companion/queue/queue.h"

namespace companion {

namespace {

struct Invocation {
  std::span<const std::string> args;  // after the program name; args[0] is the command word
  int stdin_fd;
  base::Sink& out;  // for commands that write their own output
};

// A command's result: a value to print as one line, or nothing when the command
// wrote its own output.
using Outcome = base::Result<std::optional<base::json::Value>>;
using Handler = Outcome (*)(const core::App& app, const Invocation& call);

struct Command {
  std::string_view word;
  // Null while the command is not available: it then answers as an unknown word.
  Handler handler;
};

Outcome McpCommand(const core::App& app, const Invocation& call) {
  if (auto served = mcp::Mcp(app, call.stdin_fd, call.out); !served) {
    return std::unexpected(std::move(served.error()));
  }
  return std::nullopt;
}

// search, inspect and context go through the tool dispatcher, so a command and the
// tool of the same name accept and refuse the same values.
Outcome ToolCommand(const core::App& app, const Invocation& call) {
  if (call.args.size() < 2) return core::Fail("query/ref required");
  const std::string& tool = call.args[0];
  const base::json::Value arguments =
      base::json::Object{{tool == "search" ? "query" : "ref", call.args[1]}};
  return mcp::Call(app, tool, arguments);
}

// prepare: the candidate document on standard input.
Outcome PrepareCommand(const core::App& app, const Invocation& call) {
  auto bytes = ReadCandidate(call.stdin_fd);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto candidate = core::Parse(*bytes);
  if (!candidate) return std::unexpected(std::move(candidate.error()));
  return queue::Prepare(app, *candidate);
}

Outcome ShareCommand(const core::App& app, const Invocation& call) {
  if (call.args.size() < 2) return core::Fail("digest required");
  return queue::Share(app, call.args[1]);
}

Outcome ModeCommand(const core::App& app, const Invocation& call) {
  if (call.args.size() < 2 || (call.args[1] != "manual" && call.args[1] != "hook")) {
    return core::Fail("mode manual|hook required");
  }
  return hook::Mode(app, call.args[1]);
}

Outcome HookCommand(const core::App& app, const Invocation&) { return hook::Hook(app); }

// Commands that run after the configuration load.
constexpr Command kCommands[] = {
    {"mcp", McpCommand},      {"search", ToolCommand},     {"inspect", ToolCommand},
    {"context", ToolCommand}, {"prepare", PrepareCommand}, {"share", ShareCommand},
    {"mode", ModeCommand},    {"hook", HookCommand},
};

base::Status Print(base::Sink& out, std::string_view text) {
  if (!out.Write(text)) return core::Fail("stdout unavailable");
  return {};
}

}  // namespace

base::Result<std::string> ReadCandidate(int fd) {
  auto data = base::ReadUpTo(fd, kCandidateLimit + 1);
  if (!data) return core::Fail("stdin unavailable");
  if (data->size() > kCandidateLimit) return core::Fail("candidate exceeds 64KiB");
  return std::move(*data);
}

base::Status Run(std::span<const std::string> args, const core::Env& env, int stdin_fd,
                 base::Sink& out, base::Sink& err) {
  if (args.empty() || args[0] == "help" || args[0] == "--help") return Print(out, kUsage);
  const std::string& word = args[0];
  // The installer works without a configuration and handles its own files.
  if (word == "install") return install::Install(args.subspan(1), env, stdin_fd, out, err);
  auto app = core::Load(env);
  if (!app) return std::unexpected(std::move(app.error()));
  for (const Command& c : kCommands) {
    if (c.word != word || !c.handler) continue;
    auto outcome = c.handler(*app, Invocation{args, stdin_fd, out});
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (!*outcome) return {};
    return Print(out, core::Compact(**outcome) + "\n");
  }
  return core::Fail("unknown command; use help");
}

}  // namespace companion

/*
 * Runs one table-driven write command from the option check to the printed answer; RunSubcommand
 * reads only the table and the parsed CLI, and the chosen builder alone shapes the request.
 */
#include "tovo/cli/subcommand.h"

#include "tovo/cli/print.h"

namespace tovo::cli {

base::Status RunSubcommand(const base::Context& ctx, CLI& cli, const Subcommands& command) {
  if (auto st = CheckFlags(cli, command.flags); !st) return st;
  if (!command.args.Fits(cli.args.size())) return base::Fail(std::string(command.args.message));
  std::span<const std::string> args = cli.args;
  std::string_view word;
  // Without an unknown-word message the word stays empty and matches the action whose word is
  // empty, which gets every argument.
  if (!command.unknown.empty()) {
    word = args.front();
    args = args.subspan(1);
  }
  const Action* action = nullptr;
  for (const Action& a : command.actions) {
    // When two actions share a word, the later one is used.
    if (a.word == word) action = &a;
  }
  if (!action) return base::Fail(std::string(command.unknown));
  if (!action->args.Fits(args.size())) return base::Fail(std::string(action->args.message));
  auto request = action->build(Call{ctx, cli, word, args});
  if (!request) return std::unexpected(std::move(request.error()));
  const std::string* body = request->body ? &*request->body : nullptr;
  return SendAndPrint(ctx, cli, request->method, request->path, body);
}

}  // namespace tovo::cli

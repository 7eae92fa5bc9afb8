/*
 * Sends an engineering task to the registry's "/assist" endpoint and prints the reply. The request
 * carries the CLI's compiler options, the optional --code file as code context, and the positional
 * arguments joined by single spaces as the task.
 */
#include "tovo/cli/assist.h"

#include <string>

#include "tovo/assist/assist.h"
#include "tovo/cli/input.h"
#include "tovo/cli/print.h"
#include "tovo/client/client.h"
#include "tovo/client/records.h"

namespace tovo::cli {

base::Status AssistCommand(const base::Context& ctx, CLI& cli) {
  // "code" is the only option beyond the common ones.
  if (auto st = CheckFlags(cli, {"code"}); !st) return st;
  if (cli.args.empty()) return base::Fail("assist requires an engineering task");
  tovo::assist::Request request;
  request.options = cli.options;
  if (std::string code = cli.Flag("code"); !code.empty()) {
    // Sent as text unchecked; the JSON writer replaces invalid UTF-8 with U+FFFD.
    auto bytes = ReadInput(code);
    if (!bytes) return std::unexpected(bytes.error());
    request.options.code_context = std::move(*bytes);
  }
  // For example, the arguments "fix", "the", "leak" become the task "fix the leak".
  for (std::size_t i = 0; i < cli.args.size(); ++i) {
    if (i > 0) request.task += ' ';
    request.task += cli.args[i];
  }
  tovo::assist::Result result;
  if (auto st = client::Do(*cli.registry_client, ctx, "POST", "/assist", &request, &result); !st)
    return st;
  return Print(cli, result);
}

}  // namespace tovo::cli

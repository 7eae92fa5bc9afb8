#include "tovo/cli/assist.h"

#include <string>

#include "tovo/assist/assist.h"
#include "tovo/cli/input.h"
#include "tovo/client/client.h"

namespace tovo::cli {

base::Status assist(const base::Context& ctx, CLI& cli) {
  if (auto st = checkFlags(cli, {"code"}); !st) return st;
  if (cli.Args.empty()) return base::Fail("assist requires an engineering task");
  tovo::assist::Request request;
  request.Options = cli.Options;
  if (std::string code = cli.Flag("code"); !code.empty()) {
    // Sent as text unchecked; the JSON writer replaces invalid UTF-8 with U+FFFD.
    auto bytes = readInput(code);
    if (!bytes) return std::unexpected(bytes.error());
    request.Options.CodeContext = std::move(*bytes);
  }
  for (std::size_t i = 0; i < cli.Args.size(); ++i) {
    if (i > 0) request.Task += ' ';
    request.Task += cli.Args[i];
  }
  tovo::assist::Result result;
  if (auto st = cli.Client->Do(ctx, "POST", "/assist", &request, &result); !st) return st;
  return Print(cli, result);
}

}  // namespace tovo::cli

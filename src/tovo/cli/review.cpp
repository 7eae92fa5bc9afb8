#include "tovo/cli/review.h"

#include <string>

#include "tovo/cli/input.h"
#include "tovo/client/client.h"

namespace tovo::cli {

base::Status ReviewCommand(const base::Context& ctx, CLI& cli) {
  if (auto st = CheckFlags(cli, {"limit", "after-recipe", "after-version", "after-source"}); !st) {
    return st;
  }
  if (cli.args.empty()) {
    return base::Fail("review requires add FILE, list REF, freshness REF, or due");
  }
  const std::string& action = cli.args[0];
  const client::Client& registry = *cli.registry_client;
  base::json::Value data;
  base::Status sent;
  if (action == "add") {
    if (cli.args.size() != 2) return base::Fail("review add requires JSON file");
    auto value = JsonInput(cli.args[1]);
    if (!value) return std::unexpected(value.error());
    sent = registry.Do(ctx, "POST", "/reviews", &*value, &data);
  } else if (action == "due") {
    // Further positional arguments are ignored.
    std::string query = client::BuildQuery({{"due", "true"},
                                            {"after_recipe", cli.Flag("after-recipe")},
                                            {"after_source", cli.Flag("after-source")},
                                            {"after_version", cli.Flag("after-version")},
                                            {"limit", cli.Flag("limit")}});
    sent = registry.DoRaw(ctx, "GET", "/sources?" + query, nullptr, &data);
  } else if (action == "list" || action == "freshness") {
    if (cli.args.size() != 2) return base::Fail("review list/freshness requires exact ref");
    std::string path = (action == "list" ? "/reviews" : "/freshness");
    path += "?ref=" + client::EscapeQuery(cli.args[1]);
    sent = registry.DoRaw(ctx, "GET", path, nullptr, &data);
  } else {
    return base::Fail("unknown review action");
  }
  if (!sent) return sent;
  return Print(cli, data);
}

}  // namespace tovo::cli

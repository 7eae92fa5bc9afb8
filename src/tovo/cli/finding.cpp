#include "tovo/cli/finding.h"

#include <string>
#include <tuple>

#include "base/tokens.h"
#include "tovo/cli/input.h"
#include "tovo/client/client.h"

namespace tovo::cli {

namespace {

struct Submission {
  base::json::Value finding;
  std::string idempotency_key;

  static constexpr auto kFields =
      std::tuple{base::json::F("finding", &Submission::finding),
                 base::json::F("idempotency_key", &Submission::idempotency_key)};
};

}  // namespace

base::Status FindingCommand(const base::Context& ctx, CLI& cli) {
  if (auto st = CheckFlags(cli, {"key", "status", "severity", "limit", "offset"}); !st) return st;
  if (cli.args.empty()) {
    return base::Fail(
        "finding requires submit FILE, list [REF], history ID, transition FILE, correction FILE, "
        "or fold FILE");
  }
  const std::string& action = cli.args[0];
  const client::Client& registry = *cli.registry_client;
  base::json::Value data;
  base::Status sent;
  if (action == "list") {
    if (cli.args.size() > 2) return base::Fail("finding list accepts one exact ref");
    std::string query = client::BuildQuery({{"ref", cli.args.size() == 2 ? cli.args[1] : ""},
                                            {"limit", cli.Flag("limit")},
                                            {"offset", cli.Flag("offset")},
                                            {"severity", cli.Flag("severity")},
                                            {"status", cli.Flag("status")}});
    sent = registry.DoRaw(ctx, "GET", "/findings?" + query, nullptr, &data);
  } else if (action == "history") {
    if (cli.args.size() != 2) return base::Fail("finding history requires an ID");
    sent = registry.DoRaw(ctx, "GET", "/findings/item?id=" + client::EscapeQuery(cli.args[1]),
                          nullptr, &data);
  } else if (action == "submit" || action == "transition" || action == "correction" ||
             action == "fold") {
    if (cli.args.size() != 2) return base::Fail("finding action requires a JSON file");
    auto value = JsonInput(cli.args[1]);
    if (!value) return std::unexpected(value.error());
    if (action == "submit") {
      std::string key = cli.Flag("key");
      if (key.empty()) return base::Fail("finding submit requires --key for safe retries");
      // The key travels in the body, where the registry deduplicates retries.
      const char* path =
          base::IsMemberToken(registry.token()) ? "/contributions/findings" : "/findings";
      Submission body{std::move(*value), std::move(key)};
      sent = registry.Do(ctx, "POST", path, &body, &data);
    } else {
      sent = registry.Do(ctx, "POST", "/findings/" + action, &*value, &data);
    }
  } else {
    return base::Fail("unknown finding action");
  }
  if (!sent) return sent;
  return Print(cli, data);
}

}  // namespace tovo::cli

/*
 * Builds the HTTP requests of the finding subcommands without sending them. list turns an optional
 * positional ref and the --limit, --offset, --severity and --status options into a query, and
 * history looks up one escaped ID. submit wraps the file's JSON together with a required --key.
 * transition, correction and fold post the file's JSON unchanged to a path named after the action.
 */
#include "tovo/cli/finding.h"

#include <string>
#include <tuple>

#include "base/tokens.h"
#include "tovo/cli/input.h"
#include "tovo/client/client.h"

namespace tovo::cli {

namespace {

// Submit body: the finding as read from the file and the retry key, under the JSON members
// "finding" and "idempotency_key".
struct Submission {
  base::json::Value finding;
  std::string idempotency_key;

  static constexpr auto kFields =
      std::tuple{base::json::F("finding", &Submission::finding),
                 base::json::F("idempotency_key", &Submission::idempotency_key)};
};

}  // namespace

base::Result<Request> FindingList(const Call& call) {
  const CLI& cli = call.cli;
  // A ref is passed only when exactly one argument was given; otherwise its value is empty.
  std::string query = client::BuildQuery({{"ref", call.args.size() == 1 ? call.args[0] : ""},
                                          {"limit", cli.Flag("limit")},
                                          {"offset", cli.Flag("offset")},
                                          {"severity", cli.Flag("severity")},
                                          {"status", cli.Flag("status")}});
  return Request{"GET", "/findings?" + query, {}};
}

base::Result<Request> FindingHistory(const Call& call) {
  return Request{"GET", "/findings/item?id=" + client::EscapeQuery(call.args[0]), {}};
}

base::Result<Request> FindingSubmit(const Call& call) {
  auto value = JsonInput(call.args[0]);
  if (!value) return std::unexpected(value.error());
  std::string key = call.cli.Flag("key");
  if (key.empty()) return base::Fail("finding submit requires --key for safe retries");
  // The key travels in the body, where the registry deduplicates retries.
  const char* path =
      base::IsMemberToken(call.registry().token()) ? "/contributions/findings" : "/findings";
  Submission body{std::move(*value), std::move(key)};
  return WithBody("POST", path, body);
}

base::Result<Request> FindingChange(const Call& call) {
  auto value = JsonInput(call.args[0]);
  if (!value) return std::unexpected(value.error());
  // call.action is the subcommand word, so fold posts to "/findings/fold".
  return WithBody("POST", "/findings/" + std::string(call.action), *value);
}

}  // namespace tovo::cli

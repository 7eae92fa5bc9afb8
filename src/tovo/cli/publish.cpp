#include "tovo/cli/publish.h"

#include <cstdint>
#include <string>
#include <tuple>

#include "base/tokens.h"
#include "tovo/cli/input.h"
#include "tovo/client/client.h"
#include "tovo/recipe/recipe.h"
#include "tovo/store/postgres/version.h"

namespace tovo::cli {

namespace {

struct Publication {
  std::int64_t expected_revision = 0;
  std::string ref;

  static constexpr auto kFields =
      std::tuple{base::json::F("expected_revision", &Publication::expected_revision),
                 base::json::F("ref", &Publication::ref)};
};

}  // namespace

base::Status PublishCommand(const base::Context& ctx, CLI& cli) {
  if (auto st = CheckFlags(cli, {"expected-revision"}); !st) return st;
  if (cli.args.size() != 1) {
    return base::Fail("publish requires a YAML/JSON file or an exact ref with --expected-revision");
  }
  const std::string& arg = cli.args[0];
  const client::Client& registry = *cli.registry_client;
  Publication body;
  if (!cli.Flag("expected-revision").empty()) {
    // An exact reference whose draft the registry publishes.
    auto ref = recipe::ParseReference(arg, /*allow_floating=*/false);
    if (!ref) return std::unexpected(ref.error());
    body.ref = ref->String();
    auto revision = ExpectedRevision(cli);
    if (!revision) return std::unexpected(revision.error());
    body.expected_revision = *revision;
  } else {
    auto doc = RecipeInput(arg);
    if (!doc) return std::unexpected(doc.error());
    if (base::IsMemberToken(registry.token())) {
      // Members contribute; the registry publishes after its own review.
      base::json::Value data;
      if (auto st = registry.Do(ctx, "POST", "/contributions/recipes", &*doc, &data); !st) {
        return st;
      }
      return Print(cli, data);
    }
    store::postgres::Version stored;
    if (auto st = registry.Do(ctx, "POST", "/recipes", &*doc, &stored); !st) return st;
    // The reference names the document as sent, whatever the registry echoed.
    body.ref = "recipe://" + recipe::Key(*doc);
    body.expected_revision = stored.revision;
  }
  base::json::Value data;
  if (auto st = registry.Do(ctx, "POST", "/recipes/publish", &body, &data); !st) return st;
  return Print(cli, data);
}

}  // namespace tovo::cli

#include "tovo/cli/publish.h"

#include <cstdint>
#include <string>
#include <tuple>

#include "base/tokens.h"
#include "tovo/cli/input.h"
#include "tovo/client/client.h"
#include "tovo/client/records.h"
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

base::Result<Request> Publish(const Call& call) {
  const std::string& arg = call.args[0];
  const client::Client& registry = call.registry();
  Publication body;
  if (!call.cli.Flag("expected-revision").empty()) {
    // An exact reference whose draft the registry publishes.
    auto ref = recipe::ParseReference(arg, /*allow_floating=*/false);
    if (!ref) return std::unexpected(ref.error());
    body.ref = ref->String();
    auto revision = ExpectedRevision(call.cli);
    if (!revision) return std::unexpected(revision.error());
    body.expected_revision = *revision;
  } else {
    auto doc = RecipeInput(arg);
    if (!doc) return std::unexpected(doc.error());
    if (base::IsMemberToken(registry.token())) {
      // Members contribute; the registry publishes after its own review.
      return WithBody("POST", "/contributions/recipes", *doc);
    }
    store::postgres::Version stored;
    if (auto st = client::Do(registry, call.ctx, "POST", "/recipes", &*doc, &stored); !st) {
      return std::unexpected(std::move(st.error()));
    }
    // The reference names the document as sent, whatever the registry echoed.
    body.ref = "recipe://" + recipe::Key(*doc);
    body.expected_revision = stored.revision;
  }
  return WithBody("POST", "/recipes/publish", body);
}

}  // namespace tovo::cli

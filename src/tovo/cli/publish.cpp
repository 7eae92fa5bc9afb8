#include "tovo/cli/publish.h"

#include <cstdint>
#include <string>
#include <tuple>

#include "base/tokens.h"
#include "tovo/cli/input.h"
#include "tovo/client/client.h"
#include "tovo/client/records.h"
#include "tovo/recipe/recipe.h"

namespace tovo::cli {

namespace {

struct Publication {
  std::int64_t expected_revision = 0;
  std::string ref;

  static constexpr auto kFields =
      std::tuple{base::json::F("expected_revision", &Publication::expected_revision),
                 base::json::F("ref", &Publication::ref)};
};

// A member that must be a JSON object or null, as a recipe::Document member is
// read, and is otherwise left in the answer.
struct Checked {};

// The stored version (store::postgres::Version) that the registry echoes, read as
// that record is read but for its revision only: the content is not copied out.
struct Stored {
  Checked content;
  std::string content_hash;
  bool published = false;
  std::int64_t revision = 0;

  static constexpr auto kFields = std::tuple{base::json::F("content", &Stored::content),
                                             base::json::F("content_hash", &Stored::content_hash),
                                             base::json::F("published", &Stored::published),
                                             base::json::F("revision", &Stored::revision)};
};

}  // namespace

}  // namespace tovo::cli

template <>
struct base::json::Codec<tovo::cli::Checked> {
  template <Source S>
  static bool Decode(const S& v, tovo::cli::Checked&) {
    return v.is_null() || v.is_object();
  }
};

namespace tovo::cli {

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
    Stored stored;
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

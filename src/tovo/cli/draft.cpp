/*
 * Builds the HTTP requests of the draft subcommands without sending them; each returns a Request
 * or the first input error. create and edit read a recipe file, edit and delete also require
 * --expected-revision, and a reference is always escaped into the query.
 */
#include "tovo/cli/draft.h"

#include <cstdint>
#include <string>
#include <tuple>

#include "tovo/cli/input.h"
#include "tovo/client/client.h"
#include "tovo/recipe/recipe.h"

namespace tovo::cli {

namespace {

// Body of an edit, written as the JSON members "content" and "expected_revision": the new recipe
// and the revision the edit is based on.
struct Edit {
  recipe::Document content;
  std::int64_t expected_revision = 0;

  static constexpr auto kFields =
      std::tuple{base::json::F("content", &Edit::content),
                 base::json::F("expected_revision", &Edit::expected_revision)};
};

}  // namespace

base::Result<Request> DraftCreate(const Call& call) {
  auto doc = RecipeInput(call.args[0]);
  if (!doc) return std::unexpected(doc.error());
  return WithBody("POST", "/recipes", *doc);
}

base::Result<Request> DraftEdit(const Call& call) {
  auto doc = RecipeInput(call.args[0]);
  if (!doc) return std::unexpected(doc.error());
  // The revision is read after the file, so a broken file is reported before a bad option.
  auto revision = ExpectedRevision(call.cli);
  if (!revision) return std::unexpected(revision.error());
  // The reference comes from the decoded document itself, not from an argument.
  std::string path = "/recipes/draft?ref=" + client::EscapeQuery(recipe::Key(*doc));
  Edit body{std::move(*doc), *revision};
  return WithBody("PATCH", std::move(path), body);
}

base::Result<Request> DraftInspect(const Call& call) {
  return Request{"GET", "/recipes/inspect?ref=" + client::EscapeQuery(call.args[0]), {}};
}

base::Result<Request> DraftDelete(const Call& call) {
  auto revision = ExpectedRevision(call.cli);
  if (!revision) return std::unexpected(revision.error());
  // A DELETE carries no body, so the revision travels in the query, for example "...?ref=<escaped
  // ref>&expected_revision=4".
  std::string path = "/recipes/draft?ref=" + client::EscapeQuery(call.args[0]) +
                     "&expected_revision=" + std::to_string(*revision);
  return Request{"DELETE", std::move(path), {}};
}

}  // namespace tovo::cli

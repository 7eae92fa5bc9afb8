#include "tovo/cli/draft.h"

#include <cstdint>
#include <string>
#include <tuple>

#include "tovo/cli/input.h"
#include "tovo/client/client.h"
#include "tovo/recipe/recipe.h"

namespace tovo::cli {

namespace {

struct DraftEdit {
  recipe::Document content;
  std::int64_t expected_revision = 0;

  static constexpr auto kFields =
      std::tuple{base::json::F("content", &DraftEdit::content),
                 base::json::F("expected_revision", &DraftEdit::expected_revision)};
};

}  // namespace

base::Status DraftCommand(const base::Context& ctx, CLI& cli) {
  if (auto st = CheckFlags(cli, {"expected-revision"}); !st) return st;
  if (cli.args.size() != 2) {
    return base::Fail("draft requires create FILE, edit FILE, inspect REF, or delete REF");
  }
  const std::string& action = cli.args[0];
  const std::string& arg = cli.args[1];
  const client::Client& registry = *cli.registry_client;
  base::json::Value data;
  base::Status sent;
  if (action == "create") {
    auto doc = RecipeInput(arg);
    if (!doc) return std::unexpected(doc.error());
    sent = registry.Do(ctx, "POST", "/recipes", &*doc, &data);
  } else if (action == "edit") {
    auto doc = RecipeInput(arg);
    if (!doc) return std::unexpected(doc.error());
    auto revision = ExpectedRevision(cli);
    if (!revision) return std::unexpected(revision.error());
    std::string path = "/recipes/draft?ref=" + client::EscapeQuery(recipe::Key(*doc));
    DraftEdit body{std::move(*doc), *revision};
    sent = registry.Do(ctx, "PATCH", path, &body, &data);
  } else if (action == "inspect") {
    sent = registry.DoRaw(ctx, "GET", "/recipes/inspect?ref=" + client::EscapeQuery(arg), nullptr,
                          &data);
  } else if (action == "delete") {
    auto revision = ExpectedRevision(cli);
    if (!revision) return std::unexpected(revision.error());
    std::string path = "/recipes/draft?ref=" + client::EscapeQuery(arg) +
                       "&expected_revision=" + std::to_string(*revision);
    sent = registry.DoRaw(ctx, "DELETE", path, nullptr, &data);
  } else {
    return base::Fail("unknown draft action");
  }
  if (!sent) return sent;
  return Print(cli, data);
}

}  // namespace tovo::cli

/*
 * Keeps reviews of published recipe versions in memory and reports how up to date a recipe's
 * documentation sources are. Add, List and Freshness accept only an exact reference, which Exact
 * resolves against the catalogue. Reviews are stored under the catalogue's spelling of that
 * reference, so List and Freshness find them whatever spelling the client used. Due walks every
 * published recipe's sources, sorted by source id, and pages through them with a cursor of recipe
 * id, version and source id.
 */
#include "registry/reviews.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "base/uri.h"
#include "registry/answers.h"
#include "tovo/recipe/recipe.h"

namespace testing_support {

namespace json = base::json;

namespace {

constexpr const char* kVerdicts[] = {"current", "outdated", "incorrect"};

// The published version an exact reference names, or the answer that refuses it.
std::expected<Catalogue::Published, Reply> Exact(const Catalogue& published,
                                                 std::string_view text) {
  auto ref = tovo::recipe::ParseReference(text, /*allow_floating=*/false);
  if (!ref) return std::unexpected(answers::Invalid(ref.error().text));
  auto found = published.Find(ref->String());
  if (!found) return std::unexpected(answers::NotFound("recipe not found"));
  return *found;
}

// Why a documentation source is due for a check, or nullopt when it is not.
std::optional<std::string> DueReason(const tovo::recipe::Documentation& d) {
  // A source that was never checked is always due. When the source states no version,
  // checked_version is ignored, so one check is enough.
  if (d.checked_at.empty()) return "never checked";
  if (!d.version.empty() && d.checked_version != d.version) return "checked for another version";
  return std::nullopt;
}

std::vector<tovo::recipe::Documentation> SourcesOf(const Catalogue::Published& p) {
  auto docs = tovo::recipe::DocumentationRecords(p.content);
  // A recipe whose documentation records cannot be read contributes no sources rather than an
  // error.
  std::vector<tovo::recipe::Documentation> out = docs ? std::move(*docs) : decltype(out){};
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

}  // namespace

Reply Reviews::Add(const RecordedRequest& r) {
  auto body = json::Read(r.body);
  auto ref = body ? answers::TextMember(*body, "ref") : std::nullopt;
  auto verdict = body ? answers::TextMember(*body, "verdict") : std::nullopt;
  const json::Value* note = body ? body->find("note") : nullptr;
  if (!ref || !verdict || (note && !note->is_string())) {
    return answers::Invalid("a review takes ref, verdict and an optional note");
  }
  if (std::find(std::begin(kVerdicts), std::end(kVerdicts), *verdict) == std::end(kVerdicts)) {
    return answers::Invalid("verdict must be current, outdated or incorrect");
  }
  auto recipe = Exact(published_, *ref);
  if (!recipe) return recipe.error();
  json::Object review;
  // The counter is shared by all recipes, so ids run review-1, review-2, … across the whole
  // registry rather than per recipe.
  review.emplace("id", "review-" + std::to_string(++added_));
  if (note) review.emplace("note", *note);
  review.emplace("ref", recipe->ref);
  review.emplace("verdict", *verdict);
  reviews_[recipe->ref].emplace_back(review);
  return answers::Data(review);
}

Reply Reviews::List(const RecordedRequest& r) {
  auto recipe = Exact(published_, base::uri::QueryValue(r.query, "ref").value_or(""));
  if (!recipe) return recipe.error();
  auto it = reviews_.find(recipe->ref);
  json::Object data;
  data.emplace("ref", recipe->ref);
  data.emplace("reviews", it == reviews_.end() ? json::Array{} : json::Array(it->second));
  return answers::Data(data);
}

Reply Reviews::Freshness(const RecordedRequest& r) {
  auto recipe = Exact(published_, base::uri::QueryValue(r.query, "ref").value_or(""));
  if (!recipe) return recipe.error();
  std::int64_t due = 0;
  for (const auto& d : SourcesOf(*recipe)) due += DueReason(d) ? 1 : 0;
  auto it = reviews_.find(recipe->ref);
  const std::size_t count = it == reviews_.end() ? 0 : it->second.size();
  // last_verdict is null when the recipe has no reviews, and otherwise the verdict of the most
  // recently added review.
  json::Value last = count == 0 ? json::Value() : *it->second.back().find("verdict");
  json::Object data;
  data.emplace("due_sources", json::Value::Integer(due));
  // Fresh needs both no due sources and a latest verdict of "current". For example, one
  // never-checked source gives due_sources 1 and fresh false even after a "current" review.
  data.emplace("fresh", due == 0 && last == json::Value("current"));
  data.emplace("last_verdict", std::move(last));
  data.emplace("ref", recipe->ref);
  data.emplace("reviews", json::Value::Integer(static_cast<std::int64_t>(count)));
  return answers::Data(data);
}

Reply Reviews::Due(const RecordedRequest& r) {
  // Only the exact text "true" restricts the list to due sources. Otherwise all sources are
  // listed, and those not due get the reason "checked".
  const bool only_due = base::uri::QueryValue(r.query, "due").value_or("") == "true";
  auto limit = answers::Count(r.query, "limit", 50, 1, 100);
  auto after_version = answers::Count(r.query, "after_version", 0, 0, INT32_MAX);
  if (!limit) return answers::Invalid("limit must be 1..100");
  if (!after_version) return answers::Invalid("after_version must be a version number");
  // Sources are listed by recipe id, version and source id; the cursor is the last one seen.
  const auto after =
      std::tuple(base::uri::QueryValue(r.query, "after_recipe").value_or(""), *after_version,
                 base::uri::QueryValue(r.query, "after_source").value_or(""));
  json::Array sources;
  json::Value next;
  std::tuple<std::string, std::int64_t, std::string> last;
  for (const auto& recipe : published_.All()) {
    const std::string id = recipe.content.at("id").as_string();
    const std::int64_t version = tovo::recipe::Version(recipe.content);
    for (const auto& d : SourcesOf(recipe)) {
      auto reason = DueReason(d);
      auto at = std::tuple(id, version, d.id);
      // Every source at or before the cursor tuple is skipped, so the cursor names the last source
      // already sent.
      if ((only_due && !reason) || at <= after) continue;
      // The cursor is built only when one more matching source exists beyond a full page. For
      // example, with limit 2 and 3 matches, next names the second; with exactly 2 matches, next
      // stays null.
      if (static_cast<std::int64_t>(sources.size()) == *limit) {
        json::Object cursor;
        cursor.emplace("after_recipe", std::get<0>(last));
        cursor.emplace("after_source", std::get<2>(last));
        cursor.emplace("after_version", json::Value::Integer(std::get<1>(last)));
        next = std::move(cursor);
        break;
      }
      json::Object source;
      if (!d.checked_at.empty()) source.emplace("checked_at", d.checked_at);
      if (!d.checked_version.empty()) source.emplace("checked_version", d.checked_version);
      source.emplace("id", d.id);
      source.emplace("reason", reason.value_or("checked"));
      source.emplace("recipe", recipe.ref);
      source.emplace("url", d.url);
      if (!d.version.empty()) source.emplace("version", d.version);
      sources.emplace_back(std::move(source));
      last = std::move(at);
    }
    // Stops the walk over recipes as well, once the inner loop has built the cursor.
    if (!next.is_null()) break;
  }
  json::Object data;
  data.emplace("next", std::move(next));
  data.emplace("sources", std::move(sources));
  return answers::Data(data);
}

}  // namespace testing_support

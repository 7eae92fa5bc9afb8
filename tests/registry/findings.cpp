/*
 * Keeps findings in memory, each as a JSON record plus a history array of entries describing what
 * happened to it. Submit appends a finding after checking its recipe against the published
 * catalogue, and replays a stored reply when its idempotency key comes back. Transition,
 * Correction and Fold find a finding through Named and change its record, appending one history
 * entry per change. Folding sets the status "folded", which stops any further transition,
 * correction or fold of that finding. List filters and pages the records, and Item returns one
 * record with its history.
 */
#include "registry/findings.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/uri.h"
#include "registry/answers.h"
#include "tovo/recipe/recipe.h"

namespace testing_support {

namespace json = base::json;

namespace {

constexpr const char* kSeverities[] = {"low", "medium", "high", "critical"};
constexpr const char* kCorrectable[] = {"severity", "summary", "title"};

// The states a finding may move to from each state; a folded one moves no more.
const std::map<std::string, std::vector<std::string>, std::less<>> kMoves = {
    {"unverified", {"reproduced", "rejected"}},
    {"reproduced", {"fixed", "rejected"}},
    {"fixed", {"reproduced"}},
    {"rejected", {"unverified"}},
};

// Compares each C string with `s` through string_view equality, so it checks content rather than
// pointer identity.
template <std::size_t N>
bool OneOf(const char* const (&set)[N], std::string_view s) {
  return std::find(std::begin(set), std::end(set), s) != std::end(set);
}

// Yields "" both when the key is absent and when its value is not text, so callers cannot tell the
// two cases apart.
std::string Text(const json::Object& o, std::string_view key) {
  auto it = o.find(key);
  return it != o.end() && it->second.is_string() ? it->second.as_string() : std::string();
}

json::Object Entry(std::string action) {
  json::Object e;
  e.emplace("action", std::move(action));
  return e;
}

}  // namespace

// Accepts only the canonical spelling: the round trip through to_string rejects forms like
// "finding-07" even though they parse to 7. It also accepts only values from 1 up to the current
// count, so the returned pointer indexes findings_ directly.
Findings::Finding* Findings::Named(std::string_view id) {
  std::int64_t n = 0;
  if (!id.starts_with("finding-") || !json::ParseInt64(id.substr(8), n) || n < 1 ||
      n > static_cast<std::int64_t>(findings_.size()) || id != "finding-" + std::to_string(n)) {
    return nullptr;
  }
  // The pointer is into findings_ and becomes invalid once a later Submit makes the vector
  // reallocate.
  return &findings_[static_cast<std::size_t>(n - 1)];
}

Reply Findings::Submit(const RecordedRequest& r, bool member) {
  auto body = json::Read(r.body);
  const json::Value* finding = body ? body->find("finding") : nullptr;
  std::string key = body ? answers::TextMember(*body, "idempotency_key").value_or("") : "";
  if (!finding || !finding->is_object() || key.empty()) {
    return answers::Invalid("a finding submission takes finding and idempotency_key");
  }
  // The key is matched against this compact, canonical text of the finding, not against the raw
  // body.
  const std::string text = json::Write(*finding, json::Escape::Canonical, json::Layout::Compact);
  // The same finding re-sent under a known key gets the first reply again, including its id, and
  // nothing new is stored. Refused submissions never reach the map, so their key can be reused.
  if (auto it = submissions_.find(key); it != submissions_.end()) {
    if (it->second.first == text) return it->second.second;
    return answers::Conflict("idempotency_key was used with another finding");
  }
  json::Object record = finding->as_object();
  // Floating references are refused: a finding must name one exact version.
  auto ref = tovo::recipe::ParseReference(Text(record, "recipe"), /*allow_floating=*/false);
  if (!ref) return answers::Invalid("finding recipe: " + ref.error().text);
  auto recipe = published_.Find(ref->String());
  if (!recipe) return answers::NotFound("recipe not found");
  if (!OneOf(kSeverities, Text(record, "severity"))) {
    return answers::Invalid("severity must be low, medium, high or critical");
  }
  // Ids come from the vector size, so they run 1, 2, 3 without gaps and match Named's indexing.
  // These four fields overwrite whatever the client sent under the same names.
  record["id"] = "finding-" + std::to_string(findings_.size() + 1);
  // The catalogue's own spelling of the reference is stored, and List's matching relies on it.
  record["recipe"] = recipe->ref;
  record["status"] = "unverified";
  record["submitted_by"] = member ? "member" : "owner";
  json::Object entry = Entry("submit");
  entry.emplace("status", "unverified");
  findings_.push_back({record, json::Array{std::move(entry)}});
  Reply reply = answers::Data(record);
  submissions_.emplace(std::move(key), std::pair{text, reply});
  return reply;
}

Reply Findings::Transition(const RecordedRequest& r) {
  auto body = json::Read(r.body);
  Finding* f = body ? Named(answers::TextMember(*body, "id").value_or("")) : nullptr;
  if (!f) return answers::NotFound("finding not found");
  // A missing status leaves `to` empty, and no row of kMoves contains an empty target, so the
  // request ends in Conflict.
  std::string to = answers::TextMember(*body, "status").value_or("");
  const json::Value* note = body->find("note");
  if (note && !note->is_string()) return answers::Invalid("note must be text");
  // For example, "fixed" can only move to "reproduced". Asking it to move to "rejected" gives "a
  // finding cannot move from fixed to rejected".
  const std::string from = Text(f->record, "status");
  auto moves = kMoves.find(from);
  if (moves == kMoves.end() ||
      std::find(moves->second.begin(), moves->second.end(), to) == moves->second.end()) {
    return answers::Conflict("a finding cannot move from " + from + " to " +
                             (to.empty() ? "nothing" : to));
  }
  f->record["status"] = to;
  json::Object entry = Entry("transition");
  entry.emplace("from", from);
  if (note) entry.emplace("note", *note);
  entry.emplace("to", to);
  f->history.emplace_back(std::move(entry));
  return answers::Data(f->record);
}

Reply Findings::Correction(const RecordedRequest& r) {
  auto body = json::Read(r.body);
  Finding* f = body ? Named(answers::TextMember(*body, "id").value_or("")) : nullptr;
  if (!f) return answers::NotFound("finding not found");
  // Every body member other than id counts as a change. The loop below checks all of them before
  // any is applied, so a partly valid correction changes nothing.
  json::Object changes = body->as_object();
  changes.erase("id");
  if (changes.empty()) return answers::Invalid("a correction changes severity, summary or title");
  for (const auto& [k, v] : changes) {
    if (!OneOf(kCorrectable, k) || !v.is_string()) {
      return answers::Invalid("a correction changes severity, summary or title");
    }
    if (k == "severity" && !OneOf(kSeverities, v.as_string())) {
      return answers::Invalid("severity must be low, medium, high or critical");
    }
  }
  // This check comes after validation, so a malformed correction of a folded finding gets Invalid
  // rather than Conflict.
  if (Text(f->record, "status") == "folded") return answers::Conflict("the finding is folded");
  for (const auto& [k, v] : changes) f->record[k] = v;
  json::Object entry = Entry("correction");
  entry.emplace("changes", std::move(changes));
  f->history.emplace_back(std::move(entry));
  return answers::Data(f->record);
}

Reply Findings::Fold(const RecordedRequest& r) {
  auto body = json::Read(r.body);
  Finding* from = body ? Named(answers::TextMember(*body, "id").value_or("")) : nullptr;
  Finding* into = body ? Named(answers::TextMember(*body, "into").value_or("")) : nullptr;
  if (!from || !into) return answers::NotFound("finding not found");
  // Two ids that spell the same number give the same pointer, so this catches folding a finding
  // into itself.
  if (from == into) return answers::Conflict("a finding cannot be folded into itself");
  if (Text(from->record, "status") == "folded" || Text(into->record, "status") == "folded") {
    return answers::Conflict("the finding is folded");
  }
  if (Text(from->record, "recipe") != Text(into->record, "recipe")) {
    return answers::Conflict("only findings of the same recipe can be folded");
  }
  const std::string from_id = Text(from->record, "id"), into_id = Text(into->record, "id");
  json::Object folded = Entry("fold");
  // Records the status the finding had before the fold; it is overwritten just below.
  folded.emplace("from", Text(from->record, "status"));
  folded.emplace("into", into_id);
  from->history.emplace_back(std::move(folded));
  // The surviving finding keeps its own status and only gains an "absorb" entry naming the folded
  // one.
  json::Object absorbed = Entry("absorb");
  absorbed.emplace("from", from_id);
  into->history.emplace_back(std::move(absorbed));
  from->record["folded_into"] = into_id;
  from->record["status"] = "folded";
  return answers::Data(from->record);
}

Reply Findings::List(const RecordedRequest& r) {
  // Both limits are read before they are checked, so a bad limit is reported ahead of a bad offset
  // or ref.
  auto limit = answers::Count(r.query, "limit", 50, 1, 100);
  auto offset = answers::Count(r.query, "offset", 0, 0, INT32_MAX);
  if (!limit) return answers::Invalid("limit must be 1..100");
  if (!offset) return answers::Invalid("offset must be a count");
  // A pinned reference lists that version; a floating one every version of the id.
  std::optional<tovo::recipe::Reference> ref;
  if (std::string text = base::uri::QueryValue(r.query, "ref").value_or(""); !text.empty()) {
    auto parsed = tovo::recipe::ParseReference(text, /*allow_floating=*/true);
    if (!parsed) return answers::Invalid(parsed.error().text);
    ref = *parsed;
  }
  const std::string severity = base::uri::QueryValue(r.query, "severity").value_or("");
  const std::string status = base::uri::QueryValue(r.query, "status").value_or("");
  json::Array page;
  std::int64_t total = 0;
  for (const Finding& f : findings_) {
    const std::string recipe = Text(f.record, "recipe");
    if (ref && (ref->version == 0 ? !recipe.starts_with("recipe://" + ref->id + "@")
                                  : recipe != ref->String())) {
      continue;
    }
    if (!severity.empty() && Text(f.record, "severity") != severity) continue;
    if (!status.empty() && Text(f.record, "status") != status) continue;
    // total counts every match, while the page keeps matches from offset until limit is reached.
    // For example, with 5 matches, offset 2 and limit 1, the page holds the third match and total
    // is 5.
    if (total++ >= *offset && static_cast<std::int64_t>(page.size()) < *limit) {
      page.emplace_back(f.record);
    }
  }
  json::Object data;
  data.emplace("findings", std::move(page));
  data.emplace("total", json::Value::Integer(total));
  return answers::Data(data);
}

Reply Findings::Item(const RecordedRequest& r) {
  // Named returns nullptr when the id query value is missing, because that leaves it an empty
  // string.
  Finding* f = Named(base::uri::QueryValue(r.query, "id").value_or(""));
  if (!f) return answers::NotFound("finding not found");
  json::Object data;
  data.emplace("finding", f->record);
  data.emplace("history", f->history);
  return answers::Data(data);
}

}  // namespace testing_support

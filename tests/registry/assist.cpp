/*
 * Answers an assist request without any model. The task in the JSON body becomes a set of
 * lower-case words, and published recipes are scored by how many of those words appear in their
 * id, title and tags. The best three are listed in the guidance and compiled together by the
 * catalogue with the requested budget and tokenizer. Citations come from the compiled sections,
 * and the execution record copies the bundle's digests and the current UTC time. A bad body, a
 * task with no words, no match or a failed compile becomes a 400 or 404 reply.
 */
#include "registry/assist.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/sha256.h"
#include "registry/answers.h"
#include "tovo/assist/assist.h"

namespace testing_support {

namespace json = base::json;

namespace {

// Lower-scoring matches past this count are dropped after sorting.
constexpr std::size_t kMaxRecipes = 3;

// Lower-case words of letters and digits, three characters or more.
std::set<std::string> Words(std::string_view text) {
  std::set<std::string> out;
  std::string word;
  // The loop reads a space at i == size, so a word that ends the text is still flushed. "Retry on
  // 5xx, go" gives {retry, 5xx}: "on" and "go" are too short.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
    if (std::isalnum(c)) {
      word += static_cast<char>(std::tolower(c));
      continue;
    }
    if (word.size() >= 3) out.insert(word);
    word.clear();
  }
  return out;
}

// Empty when the key is missing or its value is not a string, so a recipe without a title still
// scores and is listed.
std::string Text(const tovo::recipe::Document& doc, std::string_view key) {
  auto it = doc.find(key);
  return it != doc.end() && it->second.is_string() ? it->second.as_string() : std::string();
}

tovo::assist::Time Now() {
  using namespace std::chrono;
  // Seconds are floored and the time is measured from the start of the day, so hour, minute and
  // second fall in 0–23 and 0–59 of UTC, the time system_clock counts.
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  tovo::assist::Time t;
  t.year = static_cast<int>(date.year());
  t.month = static_cast<int>(static_cast<unsigned>(date.month()));
  t.day = static_cast<int>(static_cast<unsigned>(date.day()));
  t.hour = static_cast<int>(time.hours().count());
  t.minute = static_cast<int>(time.minutes().count());
  t.second = static_cast<int>(time.seconds().count());
  return t;
}

}  // namespace

Reply AssistReply(const Catalogue& published, const RecordedRequest& r) {
  auto body = json::Read(r.body);
  tovo::assist::Request request;
  // Unreadable JSON, a non-object and a body that Decode rejects all give the same 400.
  if (!body || !body->is_object() || !json::Decode(*body, request)) {
    return answers::Invalid("assist takes task and options");
  }
  const std::set<std::string> task = Words(request.task);
  // A task such as "a b" has no word of three characters, so it is refused rather than matching
  // nothing.
  if (task.empty()) return answers::Invalid("assist requires a task of words");

  // The latest version of each recipe, scored by the task words it shares.
  std::vector<std::pair<std::size_t, Catalogue::Published>> scored;
  const auto all = published.All();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& p = all[i];
    // An entry is skipped when the next one has the same id, so of adjacent entries sharing an id
    // only the last is scored.
    if (i + 1 < all.size() && Text(all[i + 1].content, "id") == Text(p.content, "id")) continue;
    std::string hay = Text(p.content, "id") + " " + Text(p.content, "title");
    if (auto tags = p.content.find("tags"); tags != p.content.end() && tags->second.is_array()) {
      for (const auto& t : tags->second.as_array())
        hay += " " + (t.is_string() ? t.as_string() : "");
    }
    std::size_t score = 0;
    // Both are sets, so each shared word counts once. Task {retry, http} against id net/retry-http
    // and title "Retry HTTP calls" gives {net, retry, http, calls} and a score of 2.
    for (const auto& w : Words(hay)) score += task.count(w);
    if (score > 0) scored.emplace_back(score, p);
  }
  if (scored.empty()) return answers::NotFound("no published recipe matches the task");
  // The sort is stable, so equal scores keep catalogue order and the resize drops the later ones.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  if (scored.size() > kMaxRecipes) scored.resize(kMaxRecipes);

  std::vector<std::string> roots;
  tovo::assist::Result result;
  result.guidance = "Follow these recipes:\n";
  for (const auto& [score, p] : scored) {
    roots.push_back(p.ref);
    std::string intent;
    if (auto it = p.content.find("intent"); it != p.content.end()) {
      if (const json::Value* d = it->second.find("description"); d && d->is_string()) {
        intent = ": " + d->as_string();
      }
    }
    result.guidance += "- " + Text(p.content, "title") + " (" + p.ref + ")" + intent + "\n";
  }
  const auto& o = request.options;
  // An empty tokenizer falls back to whitespace.
  auto bundle =
      published.Compile(roots, o.token_budget, o.tokenizer.empty() ? "whitespace" : o.tokenizer);
  if (!bundle) return answers::NotFound("recipe not found");
  result.bundle = std::move(*bundle);
  result.explanation =
      "The test registry runs no model: it chose the published recipes whose id, title or tags "
      "share words with the task and compiled their context.";
  // emplace makes citations present, at least as an empty list. Each section then cites the recipe
  // of its first source.
  result.citations.emplace();
  for (const auto& s : *result.bundle.sections)
    result.citations->push_back(s.sources->front().recipe);
  auto& e = result.execution;
  e.resolved_digest = result.bundle.resolved_digest;
  e.compile_digest = result.bundle.compile_digest;
  e.model = "none";
  e.generated_at = Now();
  // The hash is set only for a non-empty code context.
  if (!o.code_context.empty()) e.code_context_hash = "sha256:" + base::Sha256Hex(o.code_context);
  e.reproducibility = "deterministic apart from generated_at";
  return answers::RecordData(result);
}

}  // namespace testing_support

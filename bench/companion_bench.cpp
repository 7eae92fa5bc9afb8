// Throughput of the companion's JSON path for a prepare candidate (parse the bytes,
// then write the compact form that the queue stores and the digest hashes), and of
// the privacy screening of one text and the checks of a whole candidate.
#include <benchmark/benchmark.h>

#include <string>

#include "companion/candidate/candidate.h"
#include "companion/core/json.h"
#include "companion/screen/screen.h"

namespace {

// A candidate of just under 64 KiB: nested objects, lists of texts, a few numbers
// and escapes, in an order the writer has to sort.
std::string Candidate() {
  // The loop stops at the first step that brings the list to 65000 bytes or more, so the list ends
  // within one step past that mark. The fixed wrapper added below comes on top of that.
  std::string steps;
  for (int i = 0; steps.size() < 65000; ++i) {
    if (i) steps += ",";
    steps +=
        R"({"title":"Step )" + std::to_string(i) +
        R"(","detail":"Keep the retry budget per caller; back off with jitter \u00e9 \"quoted\" and\ttabbed.",)"
        R"("weight":)" +
        std::to_string(i * 0.125) + R"(,"order":)" + std::to_string(i) + "}";
  }
  // The wrapper holds "version" before "id" inside "recipe", and "client_reviewed" after "recipe".
  return R"({"recipe":{"version":1,"id":"net/retry-budget","title":"Retry budget","steps":[)" +
         steps + R"(],"tags":["retry","backoff","jitter"]},"client_reviewed":true})";
}

// Each iteration parses the same text from scratch and writes its compact form, so both steps are
// timed together.
void BM_ParseAndCompact(benchmark::State& state) {
  const std::string input = Candidate();
  for (auto _ : state) {
    // A failed parse marks the run as an error and leaves the loop, so no figures are reported for
    // a broken candidate.
    auto v = companion::core::Parse(input);
    if (!v) {
      state.SkipWithError("candidate did not parse");
      break;
    }
    std::string out = companion::core::Compact(*v);
    benchmark::DoNotOptimize(out);
  }
  // Throughput counts input bytes, not the size of the compact output.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
  state.counters["input_bytes"] = static_cast<double>(input.size());
}
BENCHMARK(BM_ParseAndCompact);

// Parsing happens once before the loop, so only Digest on the parsed value is timed. Throughput is
// still reported against the input text size.
void BM_Digest(benchmark::State& state) {
  const std::string input = Candidate();
  auto v = companion::core::Parse(input);
  for (auto _ : state) {
    benchmark::DoNotOptimize(companion::core::Digest(*v));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_Digest);

// The private terms include one with a leading space and one in Cyrillic. The documentation host
// is the one that every docs URL in ValidCandidate uses.
companion::core::App ScreeningApp() {
  companion::core::App app;
  app.config.private_terms = {"AcmeCorp", "Project Nightjar", " zed", "интранет"};
  app.config.documentation_hosts = {"docs.example.org"};
  return app;
}

// `unit` repeated up to `size` bytes.
std::string Repeat(std::string_view unit, std::size_t size) {
  // Only whole copies of `unit` are added, so the result never exceeds `size`. It is empty when
  // `unit` is longer than `size`.
  std::string s;
  while (s.size() + unit.size() <= size) s += unit;
  return s;
}

// Plain ASCII prose; kMixed holds French, Greek and Cyrillic text, so the screening meets
// multi-byte UTF-8.
constexpr std::string_view kProse =
    "Keep one retry budget per caller and spend it on transient failures only; back off "
    "with full jitter, cap the delay, and give up early when the deadline is near. ";
constexpr std::string_view kMixed =
    "Gardez un budget de tentatives par appelant, réparti avec gigue; ΟΔΟΣ τελική σίγμα; "
    "повторы только для временных сбоев. ";

// The text is built once, outside timing. A refused text stops the run with an error, since a
// benchmark of a refusal would time a different path.
void ScreenText(benchmark::State& state, std::string_view unit) {
  const companion::core::App app = ScreeningApp();
  // Whole units only, so the text falls a little short of 4096 bytes; throughput uses its real
  // size.
  const std::string text = Repeat(unit, 4096);
  for (auto _ : state) {
    base::Status s = companion::screen::Text(app, text);
    if (!s) {
      state.SkipWithError("text was refused");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
void BM_ScreenText4KiB(benchmark::State& state) { ScreenText(state, kProse); }
BENCHMARK(BM_ScreenText4KiB);
void BM_ScreenText4KiBUnicode(benchmark::State& state) { ScreenText(state, kMixed); }
BENCHMARK(BM_ScreenText4KiBUnicode);

// A candidate of about 64 KiB that passes every check: most of it guidance
// lists, plus language adaptations and documentation records.
std::string ValidCandidate() {
  // Steps are added until the guidance list reaches 56000 bytes; each step embeds the whole kProse
  // sentence.
  std::string list;
  for (int i = 0; list.size() < 56000; ++i) {
    if (i) list += ",";
    list += "\"Step " + std::to_string(i) + ": " + std::string(kProse) + "\"";
  }
  std::string docs;
  // Sixteen documentation records, each on the configured documentation host.
  for (int i = 0; i < 16; ++i) {
    if (i) docs += ",";
    docs += R"({"url":"https://docs.example.org/guide/retry/)" + std::to_string(i) +
            R"(#budget","type":"guide","package":"retrylib","version":"2",)"
            R"("section":"Budgets","checked_at":"2024-05-01","checked_version":"2.1"})";
  }
  std::string languages;
  // One adaptation for each of four languages, joined by commas.
  for (const char* lang : {"go", "python", "rust", "typescript"}) {
    if (!languages.empty()) languages += ",";
    languages += std::string("\"") + lang +
                 R"(":{"tested":true,"runtime_version":"1.0","guidance":"use the standard )"
                 R"(library's deadline type and pass it down"})";
  }
  return R"({"client_reviewed":true,"recipe":{"id":"net/retry-budget","version":3,)"
         R"("kind":"pattern","title":"Retry budget","intent":"Bound retries per caller",)"
         R"("use_when":"calls fail transiently","implementation":[)" +
         list + R"(],"gotchas":["add jitter"],"validation":["count retries"],"docs":[)" + docs +
         R"(],"languages":{)" + languages + "}}}";
}

// The candidate is parsed once before timing; each iteration times only candidate::Recipe on the
// parsed value.
void BM_CandidateRecipe64KiB(benchmark::State& state) {
  const companion::core::App app = ScreeningApp();
  const std::string input = ValidCandidate();
  auto v = companion::core::Parse(input);
  if (!v) {
    state.SkipWithError("candidate did not parse");
    return;
  }
  for (auto _ : state) {
    auto recipe = companion::candidate::Recipe(app, *v);
    if (!recipe) {
      // The checker's own error text becomes the skip message, so a failing check names its reason
      // in the output.
      state.SkipWithError(recipe.error().text.c_str());
      break;
    }
    benchmark::DoNotOptimize(recipe);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
  state.counters["input_bytes"] = static_cast<double>(input.size());
}
BENCHMARK(BM_CandidateRecipe64KiB);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();

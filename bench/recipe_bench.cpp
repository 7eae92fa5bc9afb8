// Recipe decoding and canonical form on large and hostile inputs.
//
//   recipe_bench                              run the benchmarks
//   RECIPE_BENCH_WRITE_JSON=path recipe_bench write the 1 MiB JSON recipe and exit
//   RECIPE_BENCH_WRITE_YAML=path recipe_bench write the 1 MiB YAML recipe and exit

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tovo/recipe/recipe.h"

namespace {

using tovo::recipe::kMaxInput;

// Sized to stay just under the input limit, compact JSON and YAML alike.
constexpr std::size_t kTarget = kMaxInput - 4096;

// Appends words after "step i" until the text reaches at least `n` characters. It can overshoot by
// one word and its space, and with n = 0 it returns "step i" alone. The word depends on the length
// after the space and on `i`: for i = 0, "step 0 " is 7 long, and (49 + 0) % 13 = 10 picks "then".
std::string Words(std::size_t i, std::size_t n) {
  static const char* kWords[] = {"retry", "the",    "call", "with", "backoff", "and", "jitter",
                                 "until", "budget", "ends", "then", "fail",    "fast"};
  std::string s = "step " + std::to_string(i);
  while (s.size() < n) {
    s.push_back(' ');
    s += kWords[(s.size() * 7 + i) % 13];
  }
  return s;
}

// One recipe, many kinds of token: texts, numbers of several spellings, objects, lists.
struct Shape {
  // step_len 0 makes every implementation step just "step i"; Fill chooses the real value.
  std::size_t ext_keys = 200, ext_members = 60, steps = 256, step_len = 0;
};

// References and gotchas are fixed in count (100 and 256). The extensions and implementation steps
// follow `sh`, which is what lets Fill tune the size.
std::string JsonRecipe(const Shape& sh) {
  std::string s = R"({"id":"bench/large-recipe","version":3,"kind":"pattern","title":"Large",)";
  s += R"("intent":"keep the client responsive","references":[)";
  for (int i = 0; i < 100; ++i) {
    s += i ? ",\"dep/r" : "\"dep/r";
    s += std::to_string(i);
    s += '@';
    s += std::to_string(i + 1);
    s += '"';
  }
  s += R"(],"gotchas":[)";
  for (int i = 0; i < 256; ++i) {
    s += i ? R"(,{"problem":")" : R"({"problem":")";
    s += Words(i, 60);
    s += R"(","mitigation":")";
    s += Words(i + 1, 80);
    s += "\"}";
  }
  s += R"(],"extensions":{)";
  for (std::size_t k = 0; k < sh.ext_keys; ++k) {
    s += k ? ",\"k" : "\"k";
    s += std::to_string(k);
    s += "\":{";
    for (std::size_t m = 0; m < sh.ext_members; ++m) {
      s += m ? ",\"m" : "\"m";
      s += std::to_string(m);
      s += "\":";
      // The members cycle four spellings by m % 4: for example m = 4 gives 148, m = 5 gives 5.250,
      // m = 6 gives 1.5e6, and m = 7 gives the text "v7".
      switch (m % 4) {
        case 0:
          s += std::to_string(m * 37);
          break;
        case 1:
          s += std::to_string(m) + ".250";
          break;
        case 2:
          s += "1.5e" + std::to_string(m % 9);
          break;
        default:
          s += "\"v" + std::to_string(m) + "\"";
          break;
      }
    }
    s += "}";
  }
  s += R"(},"implementation":[)";
  for (std::size_t i = 0; i < sh.steps; ++i) {
    s += i ? ",\"" : "\"";
    s += Words(i, sh.step_len);
    s += '"';
  }
  s += "]}";
  return s;
}

// The same content as JsonRecipe in YAML block style, with every text as an unquoted plain scalar.
std::string YamlRecipe(const Shape& sh) {
  std::string s = "id: bench/large-recipe\nversion: 3\nkind: pattern\ntitle: Large\n";
  s += "intent: keep the client responsive\nreferences:\n";
  // The parts may be views of to_string temporaries; those live until the end of the full
  // expression that calls add, so each append sees valid text.
  auto add = [&s](std::initializer_list<std::string_view> parts) {
    for (std::string_view p : parts) s += p;
  };
  for (int i = 0; i < 100; ++i)
    add({"  - dep/r", std::to_string(i), "@", std::to_string(i + 1), "\n"});
  s += "gotchas:\n";
  for (int i = 0; i < 256; ++i) {
    add({"  - problem: ", Words(i, 60), "\n    mitigation: ", Words(i + 1, 80), "\n"});
  }
  s += "extensions:\n";
  for (std::size_t k = 0; k < sh.ext_keys; ++k) {
    add({"  k", std::to_string(k), ":\n"});
    for (std::size_t m = 0; m < sh.ext_members; ++m) {
      add({"    m", std::to_string(m), ": "});
      switch (m % 4) {
        case 0:
          s += std::to_string(m * 37);
          break;
        case 1:
          add({std::to_string(m), ".250"});
          break;
        case 2:
          add({"1.5e", std::to_string(m % 9)});
          break;
        default:
          add({"v", std::to_string(m)});
          break;
      }
      s += "\n";
    }
  }
  s += "implementation:\n";
  for (std::size_t i = 0; i < sh.steps; ++i) add({"  - ", Words(i, sh.step_len), "\n"});
  return s;
}

// Grows the implementation steps until the text fills the target size.
template <class F>
std::string Fill(F make) {
  // The first build, with step_len 0, measures the fixed part. The spare bytes are then split over
  // the 256 steps: 256,000 spare bytes would give 1,000 per step.
  Shape sh;
  std::size_t base = make(sh).size();
  // Because Words overshoots, the first full build can pass kTarget; the loop below shrinks
  // step_len by one until it fits. If the fixed part alone reaches kTarget, step_len stays 0 and
  // the result may exceed the target.
  sh.step_len = base < kTarget ? (kTarget - base) / sh.steps : 0;
  std::string s = make(sh);
  while (s.size() > kTarget && sh.step_len > 0) {
    --sh.step_len;
    s = make(sh);
  }
  return s;
}

// Built on first use and kept, so the decode and canonical rows and the file writer all share one
// copy.
const std::string& Json1MiB() {
  static const std::string s = Fill(JsonRecipe);
  return s;
}
const std::string& Yaml1MiB() {
  static const std::string s = Fill(YamlRecipe);
  return s;
}

// Exactly kMaxInput opening brackets, none closed. That is not over the bound, so BM_Decode still
// times it.
const std::string& DeepNesting() {
  static const std::string s(kMaxInput, '[');
  return s;
}

// One line of "- " pairs, stopped within four bytes of the limit, then the scalar 1.
const std::string& DeepBlock() {
  static const std::string s = [] {
    std::string t = "example:\n";
    while (t.size() + 4 < kMaxInput) t += "- ";
    return t + "1\n";
  }();
  return s;
}

// A flat list of ones that stops within eight bytes of the limit.
const std::string& FlatList() {
  static const std::string s = [] {
    std::string t = "{\"example\":[1";
    while (t.size() + 8 < kMaxInput) t += ",1";
    return t + "]}";
  }();
  return s;
}

// 256 lists of 256 ones each, 65,536 elements in all, inside an otherwise minimal recipe.
const std::string& ManyLists() {
  static const std::string s = [] {
    std::string t =
        "{\"id\":\"a\",\"version\":1,\"kind\":\"pattern\",\"intent\":\"x\",\"extensions\":{";
    for (int i = 0; i < 256; ++i) {
      t += i ? ",\"l" : "\"l";
      t += std::to_string(i);
      t += "\":[";
      for (int j = 0; j < 256; ++j) t += j ? ",1" : "1";
      t += "]";
    }
    return t + "}}";
  }();
  return s;
}

// The 200 bytes held back leave room for the recipe fields around the string, so the total stays
// under kMaxInput.
const std::string& OneString() {
  static const std::string s =
      "{\"id\":\"a\",\"version\":1,\"kind\":\"pattern\",\"intent\":\"x\","
      "\"extensions\":{\"s\":\"" +
      std::string(kMaxInput - 200, 'x') + "\"}}";
  return s;
}

const std::string& RepeatedKeys() {
  static const std::string s = [] {
    // The same key twice in every object, 32 levels deep, padded with members.
    std::string t = "1";
    // Each of the 31 wraps puts the previous text under the first "k", then 200 members p0 to
    // p199, then a second "k" with 2.
    for (int i = 0; i < 31; ++i) {
      std::string pad;
      for (int j = 0; j < 200; ++j) pad += ",\"p" + std::to_string(j) + "\":" + std::to_string(j);
      t = "{\"k\":" + t + pad + ",\"k\":2}";
    }
    return "{\"id\":\"a\",\"version\":1,\"kind\":\"pattern\",\"intent\":\"x\",\"extensions\":" + t +
           "}";
  }();
  return s;
}

// A recipe, then blanks up to the input limit: in JSON, and in YAML flow style.
const std::string& BlanksAfterJson() {
  // The compact recipe is padded with spaces to exactly kMaxInput bytes.
  static const std::string s = [] {
    std::string t = R"({"id":"a","version":1,"kind":"pattern","intent":"x"})";
    return t + std::string(kMaxInput - t.size(), ' ');
  }();
  return s;
}
const std::string& BlanksAfterFlow() {
  static const std::string s = [] {
    std::string t = "{id: a, version: 1, kind: pattern, intent: x}";
    return t + std::string(kMaxInput - t.size(), ' ');
  }();
  return s;
}

// Lists of 256 nests of `depth` flow lists each, up to the input limit, and a stray
// character at the end, so that every byte is parsed.
std::string FlowNests(int depth) {
  // One nest is `depth` opening brackets followed by as many closing ones. A group holds 256
  // nests, and groups are added while another one still fits with eight bytes to spare.
  std::string nest = std::string(depth, '[') + std::string(depth, ']');
  std::string group = "[";
  for (int i = 0; i < 256; ++i) group += (i ? "," : "") + nest;
  group += "]";
  std::string t = "example: [";
  while (t.size() + group.size() + 8 < kMaxInput) t += (t.back() == '[' ? "" : ",") + group;
  // The stray '@' follows the closed list, so it is reached only after every byte before it is
  // parsed.
  return t + "]\n@";
}
const std::string& FlowNests33() {
  static const std::string s = FlowNests(33);
  return s;
}
const std::string& FlowNests60() {
  static const std::string s = FlowNests(60);
  return s;
}

// Closed flow lists and block lists nested 1,000 and 100,000 levels deep.
std::string ClosedFlow(int depth) {
  // The closed JSON-style nesting is followed by a "# c" comment line, the same tail that
  // LongJsonKey uses.
  return "{\"example\":" + std::string(depth, '[') + "1" + std::string(depth, ']') + "}\n# c\n";
}
// All `depth` dashes sit on one line, so Block100k is about 200,000 bytes.
std::string Block(int depth) {
  std::string t = "example:\n";
  for (int i = 0; i < depth; ++i) t += "- ";
  return t + "1\n";
}
const std::string& Flow1k() {
  static const std::string s = ClosedFlow(1000);
  return s;
}
const std::string& Flow100k() {
  static const std::string s = ClosedFlow(100000);
  return s;
}
const std::string& Block1k() {
  static const std::string s = Block(1000);
  return s;
}
const std::string& Block100k() {
  static const std::string s = Block(100000);
  return s;
}
// Block mappings nested 1,000 levels deep by indentation (about half a MiB).
const std::string& IndentedMaps() {
  // Line i is indented i spaces, so the indentation alone sums 0 + 1 + ... + 999 = 499,500 bytes;
  // the closing "x" line is the deepest.
  static const std::string s = [] {
    std::string t;
    for (int i = 0; i < 1000; ++i) t += std::string(i, ' ') + "a:\n";
    return t + std::string(1000, ' ') + "x\n";
  }();
  return s;
}

// YAML scalars up to the input limit: one plain line, plain lines folded into one
// value, and a double-quoted value whose continuation lines are runs of tabs.
const std::string& LongPlain() {
  static const std::string s = "id: a\nversion: 1\nkind: pattern\nintent: x\nextensions:\n  s: " +
                               std::string(kMaxInput - 200, 'x') + "\n";
  return s;
}
const std::string& FoldedPlain() {
  static const std::string s = [] {
    // Continuation lines are indented four spaces, deeper than the key "s" at two.
    std::string t = "id: a\nversion: 1\nkind: pattern\nintent: x\nextensions:\n  s: w";
    while (t.size() + 100 < kMaxInput) t += "\n    word word word word word word word word word";
    return t + "\n";
  }();
  return s;
}
const std::string& TabRuns() {
  static const std::string s = [] {
    // The bound reserves 1001 bytes for one more tab line and 4005 bytes for the closing line (a
    // newline, 4001 spaces, y, a quote and a newline). That keeps the total under kMaxInput.
    std::string t = "id: a\nversion: 1\nkind: pattern\nintent: x\nextensions:\n" +
                    std::string(4000, ' ') + "s: \"x";
    while (t.size() + 1001 + 4005 < kMaxInput) t += "\n" + std::string(1000, '\t');
    return t + "\n" + std::string(4001, ' ') + "y\"\n";
  }();
  return s;
}

// Many members in YAML block style, and a JSON member name of most of a MiB followed by
// a comment line (the YAML road).
const std::string& ManyKeys() {
  static const std::string s = [] {
    std::string t = "id: a\nversion: 1\nkind: pattern\nintent: x\nextensions:\n";
    // Members k0, k1 and onward are added until fewer than 40 bytes remain below the limit.
    for (int i = 0; t.size() + 40 < kMaxInput; ++i) {
      t += "  k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    }
    return t;
  }();
  return s;
}
const std::string& LongJsonKey() {
  static const std::string s =
      R"({"id":"a","version":1,"kind":"pattern","intent":"x","extensions":{")" +
      std::string(kMaxInput - 200, 'k') + "\":1}}\n# c\n";
  return s;
}

// On Linux ru_maxrss is in kibibytes, so dividing by 1024 gives MiB. It is the peak of the whole
// process so far, including inputs built and rows run earlier.
void PeakMemory(benchmark::State& state) {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// The Decode result is not checked, so inputs that are refused are timed along with those that
// decode.
void BM_Decode(benchmark::State& state, const std::string& (*input)()) {
  const std::string& in = input();
  // An input over the bound is refused before it is read: its row would time nothing.
  if (in.size() > kMaxInput) {
    state.SkipWithError("input over the recipe bound");
    return;
  }
  for (auto _ : state) {
    auto d = tovo::recipe::Decode(in);
    benchmark::DoNotOptimize(d);
  }
  // Throughput counts the input text per iteration, whatever the outcome of the decode.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  state.counters["input_bytes"] = static_cast<double>(in.size());
  PeakMemory(state);
}

// Decoding and one trial Canonical happen before timing. Either failure skips the row, so the loop
// times only successful canonical forms.
void BM_Canonical(benchmark::State& state, const std::string& (*input)()) {
  const std::string& in = input();
  auto doc = tovo::recipe::Decode(in);
  if (!doc) {
    state.SkipWithError(doc.error().text.c_str());
    return;
  }
  if (auto c = tovo::recipe::Canonical(*doc); !c) {
    state.SkipWithError(c.error().text.c_str());
    return;
  }
  for (auto _ : state) {
    auto c = tovo::recipe::Canonical(*doc);
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
  PeakMemory(state);
}

// BENCHMARK_CAPTURE passes the input function as the extra argument, naming the row
// BM_Decode/json_1MiB and so on.
BENCHMARK_CAPTURE(BM_Decode, json_1MiB, Json1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, yaml_1MiB, Yaml1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, deep_nesting, DeepNesting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, deep_block_nesting, DeepBlock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, flat_list_1MiB, FlatList)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, lists_256x256, ManyLists)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, one_string_1MiB, OneString)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, repeated_keys, RepeatedKeys)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, blanks_after_json_1MiB, BlanksAfterJson)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, blanks_after_flow_1MiB, BlanksAfterFlow)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, flow_nests_33_1MiB, FlowNests33)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, flow_nests_60_1MiB, FlowNests60)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, flow_1k_levels, Flow1k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, flow_100k_levels, Flow100k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, block_1k_levels, Block1k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, block_100k_levels, Block100k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, indented_maps_1k, IndentedMaps)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, long_plain_1MiB, LongPlain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, folded_plain_1MiB, FoldedPlain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, tab_runs_1MiB, TabRuns)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, many_keys_1MiB, ManyKeys)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, long_json_key_1MiB, LongJsonKey)->Unit(benchmark::kMillisecond);
// Only the four inputs that decode into full recipes get a canonical row.
BENCHMARK_CAPTURE(BM_Canonical, json_1MiB, Json1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Canonical, yaml_1MiB, Yaml1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Canonical, lists_256x256, ManyLists)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Canonical, one_string_1MiB, OneString)->Unit(benchmark::kMillisecond);

// Writes an input for whole-process comparisons, before any benchmark runs.
const bool kWritten = [] {
  // This runs during static initialization, before BENCHMARK_MAIN's main starts. With either
  // variable set, it writes the requested files and exits with status 0 without running any
  // benchmark; with neither set, the benchmarks run as usual.
  const char* json = std::getenv("RECIPE_BENCH_WRITE_JSON");
  const char* yaml = std::getenv("RECIPE_BENCH_WRITE_YAML");
  if (!json && !yaml) return false;
  // Binary mode writes the bytes as built, with no line-ending translation; both files are written
  // when both variables are set.
  if (json) std::ofstream(json, std::ios::binary) << Json1MiB();
  if (yaml) std::ofstream(yaml, std::ios::binary) << Yaml1MiB();
  std::exit(0);
}();

}  // namespace

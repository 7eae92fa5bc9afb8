// Throughput of the companion's JSON path for a prepare candidate: parse the bytes,
// then write the compact form (what the queue stores and the digest hashes).
#include <benchmark/benchmark.h>

#include <string>

#include "companion/main/json.h"

namespace {

// A candidate of just under 64 KiB: nested objects, lists of texts, a few numbers
// and escapes, in an order the writer has to sort.
std::string candidate() {
  std::string steps;
  for (int i = 0; steps.size() < 65000; ++i) {
    if (i) steps += ",";
    steps +=
        R"({"title":"Step )" + std::to_string(i) +
        R"(","detail":"Keep the retry budget per caller; back off with jitter \u00e9 \"quoted\" and\ttabbed.",)"
        R"("weight":)" +
        std::to_string(i * 0.125) + R"(,"order":)" + std::to_string(i) + "}";
  }
  return R"({"recipe":{"version":1,"id":"net/retry-budget","title":"Retry budget","steps":[)" +
         steps + R"(],"tags":["retry","backoff","jitter"]},"client_reviewed":true})";
}

void BM_ParseAndCompact(benchmark::State& state) {
  const std::string input = candidate();
  for (auto _ : state) {
    auto v = companion::parse(input);
    if (!v) {
      state.SkipWithError("candidate did not parse");
      break;
    }
    std::string out = companion::compact(*v);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
  state.counters["input_bytes"] = static_cast<double>(input.size());
}
BENCHMARK(BM_ParseAndCompact);

void BM_Digest(benchmark::State& state) {
  const std::string input = candidate();
  auto v = companion::parse(input);
  for (auto _ : state) {
    benchmark::DoNotOptimize(companion::digest(*v));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_Digest);

}  // namespace

BENCHMARK_MAIN();

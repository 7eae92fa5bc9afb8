// The client's reading of large registry answers: the Value tree against the arena
// document, for a search answer of ordinary hits and one of tiny array elements,
// each read and printed in the client's indented form, and each written alone.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"
#include "base/json_tree.h"

namespace {

constexpr std::size_t kSize = (16u << 20) - 64;

std::string Ordinary() {
  const std::string hit =
      R"({"score":0.8125,"version":{"content":{"id":"retry-backoff-00000","version":3,)"
      R"("title":"Retry with exponential backoff & jitter","intent":{"description":)"
      R"("Retry transient failures <safely> without thundering herds"}}}})";
  std::string s = R"({"data":{"total":0,"hits":[)";
  while (s.size() + hit.size() + 8 < kSize) s += hit + ",";
  s.back() = ']';
  return s + "}}";
}

std::string Tiny() {
  std::string s = R"({"data":{"total":0,"hits":[)";
  while (s.size() + 8 < kSize) s += "0,";
  s.back() = ']';
  return s + "}}";
}

const std::string& Answer(int shape) {
  static const std::string ordinary = Ordinary();
  static const std::string tiny = Tiny();
  return shape == 0 ? ordinary : tiny;
}

void BM_ValueTree(benchmark::State& state) {
  const std::string& text = Answer(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto v = base::json::Read(text);
    std::string out =
        base::json::Write(*v->find("data"), base::json::Escape::Print, base::json::Layout::Indent2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Document(benchmark::State& state) {
  const std::string& text = Answer(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto doc = base::json::Tree::Parse(text);
    std::string out;
    base::json::Writer w(out, base::json::Escape::Print, base::json::Layout::Indent2);
    w.Write(*doc->root().find("data"));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Writing alone, the answer read once before timing: range(0) is the shape,
// range(1) the form (0: the client's printed, indented form; 1: the companion's
// compact form).
base::json::Escape EscapeOf(const benchmark::State& state) {
  return state.range(1) == 0 ? base::json::Escape::Print : base::json::Escape::Companion;
}
base::json::Layout LayoutOf(const benchmark::State& state) {
  return state.range(1) == 0 ? base::json::Layout::Indent2 : base::json::Layout::Compact;
}

void BM_WriteValue(benchmark::State& state) {
  const auto v = base::json::Read(Answer(static_cast<int>(state.range(0))));
  const base::json::Value& data = *v->find("data");
  std::size_t written = 0;
  for (auto _ : state) {
    std::string out = base::json::Write(data, EscapeOf(state), LayoutOf(state));
    written += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(written));
}

void BM_WriteDocument(benchmark::State& state) {
  const auto doc = base::json::Tree::Parse(Answer(static_cast<int>(state.range(0))));
  const base::json::TreeNode& data = *doc->root().find("data");
  std::size_t written = 0;
  for (auto _ : state) {
    std::string out;
    base::json::Writer w(out, EscapeOf(state), LayoutOf(state));
    w.Write(data);
    written += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(written));
}

// 0: ordinary hits, 1: tiny elements.
BENCHMARK(BM_ValueTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Document)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteValue)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDocument)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

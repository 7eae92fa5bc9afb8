// The client runner in-process against the bare cost of its child: one run of
// runner::Cli with a stand-in client that answers at once, beside starting and
// reaping the same stand-in directly. The difference is what the runner adds, most
// of it the synced creation of the response buffer, measured on its own as well.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "companion/core/files.h"
#include "companion/runner/cli.h"

namespace {

struct Fixture {
  Fixture() {
    char t[] = "/tmp/tovo-runner-bench-XXXXXX";
    dir = ::mkdtemp(t);
    app.queue = dir + "/queue";
    std::filesystem::create_directory(app.queue);
    app.config.registry = "https://registry.example";
    app.config.tovo_bin = dir + "/standin";
    std::ofstream(app.config.tovo_bin) << "#!/bin/sh\nprintf '{\\n  \"hits\": []\\n}\\n'\n";
    ::chmod(app.config.tovo_bin.c_str(), 0700);
  }
  ~Fixture() { std::filesystem::remove_all(dir); }
  std::string dir;
  companion::core::App app;
};

void BM_Cli(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    auto v = companion::runner::Cli(f.app, "search", "retry");
    if (!v) state.SkipWithError(v.error().text.c_str());
  }
}
BENCHMARK(BM_Cli)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ChildAlone(benchmark::State& state) {
  Fixture f;
  const std::vector<std::string> args{"search", "retry", "--json", "--timeout", "10s"};
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (auto _ : state) {
    base::SpawnOptions o;
    o.stdin_fd = o.stdout_fd = o.stderr_fd = null;
    auto child = base::Spawn(f.app.config.tovo_bin, args, o);
    if (!child || !child->Wait()) state.SkipWithError("child failed");
  }
  ::close(null);
}
BENCHMARK(BM_ChildAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The buffer's own cost inside BM_Cli: exclusive creation with a sync, and removal.
void BM_BufferCreateAndRemove(benchmark::State& state) {
  Fixture f;
  const std::string path = f.app.queue + "/call-bench";
  for (auto _ : state) {
    if (!companion::core::PrivateWrite(path, "")) state.SkipWithError("cannot create");
    ::unlink(path.c_str());
  }
}
BENCHMARK(BM_BufferCreateAndRemove)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

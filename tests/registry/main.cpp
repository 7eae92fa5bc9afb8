// tovo-test-registry [port] [--generate N]: serves the built-in catalogue on
// 127.0.0.1 (port 8080 by default, 0 for any free port) until interrupted.
// --generate adds a chain of N generated recipes (short code "chain") for benchmarks.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "registry/catalogue.h"
#include "registry/registry.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: tovo-test-registry [port] [--generate N]\n");
  return 2;
}

bool ParseCount(const char* text, long max, long& out) {
  char* end = nullptr;
  out = std::strtol(text, &end, 10);
  return *text != '\0' && *end == '\0' && out >= 0 && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
  long port = 8080, generate = 0;
  bool have_port = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--generate" && i + 1 < argc) {
      if (!ParseCount(argv[++i], 100000, generate)) return Usage();
    } else if (!have_port && ParseCount(argv[i], 65535, port)) {
      have_port = true;
    } else {
      return Usage();
    }
  }

  // Signals are taken by sigwait below, not by the server's threads.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  testing_support::Catalogue catalogue(static_cast<std::size_t>(generate));
  testing_support::TestRegistry registry(static_cast<int>(port));
  registry.SetHandler(
      [&](const testing_support::RecordedRequest& r) { return catalogue.Answer(r); });
  const int bound = registry.port();
  if (bound <= 0) {
    std::fprintf(stderr, "tovo-test-registry: cannot listen on 127.0.0.1:%ld: %s\n", port,
                 registry.error().c_str());
    return 1;
  }
  std::printf("tovo-test-registry: serving the catalogue on http://127.0.0.1:%d\n", bound);
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}

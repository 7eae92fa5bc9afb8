// tovo-test-registry [port] [--generate N] [--token TOKEN]: serves the registry
// in memory on 127.0.0.1 (port 8080 by default, 0 for any free port) until
// interrupted, starting from the built-in catalogue. --generate adds a chain of N
// generated recipes (short code "chain") for benchmarks. --token, else the
// environment's TOVO_TOKEN, is the one bearer token it takes; without either it
// takes any.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "registry/registry.h"
#include "registry/service.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: tovo-test-registry [port] [--generate N] [--token TOKEN]\n");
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
  const char* env_token = std::getenv("TOVO_TOKEN");
  std::string token = env_token ? env_token : "";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--generate" && i + 1 < argc) {
      if (!ParseCount(argv[++i], 100000, generate)) return Usage();
    } else if (arg == "--token" && i + 1 < argc) {
      token = argv[++i];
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

  testing_support::Service service(token, static_cast<std::size_t>(generate));
  testing_support::TestRegistry registry(static_cast<int>(port));
  registry.SetHandler([&](const testing_support::RecordedRequest& r) { return service.Answer(r); });
  const int bound = registry.port();
  if (bound <= 0) {
    std::fprintf(stderr, "tovo-test-registry: cannot listen on 127.0.0.1:%ld: %s\n", port,
                 registry.error().c_str());
    return 1;
  }
  std::printf("tovo-test-registry: serving on http://127.0.0.1:%d\n", bound);
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}

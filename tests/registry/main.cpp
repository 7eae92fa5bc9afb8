// tovo-test-registry [port] [--generate N]: serves the built-in catalogue on
// 127.0.0.1 (port 8080 by default, 0 for any free port) until interrupted.
// --generate adds a chain of N generated recipes (short code "chain") for benchmarks.
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "registry/catalogue.h"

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
  httplib::Server server;
  server.set_payload_max_length(64u << 20);
  // Route handlers, not the pre-routing hook: only they see the request body.
  auto handle = [&](const httplib::Request& req, httplib::Response& res) {
    testing_support::RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    auto q = req.target.find('?');
    r.path = q == std::string::npos ? req.target : req.target.substr(0, q);
    r.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    r.body = req.body;
    auto reply = catalogue.Answer(r);
    if (!reply) reply = testing_support::Reply::Error(404, "not_found", "no such route");
    res.status = reply->status;
    // With a charset the server does not compress the answer, which for large
    // graphs would cost far more than the client's own work.
    std::string type = reply->content_type;
    if (type == "application/json") type += "; charset=utf-8";
    res.set_content(reply->body, type);
  };
  server.Get(".*", handle);
  server.Post(".*", handle);
  server.Put(".*", handle);
  server.Patch(".*", handle);
  server.Delete(".*", handle);

  int bound =
      port == 0 ? server.bind_to_any_port("127.0.0.1")
                : (server.bind_to_port("127.0.0.1", static_cast<int>(port)) ? static_cast<int>(port)
                                                                            : -1);
  if (bound <= 0) {
    std::fprintf(stderr, "tovo-test-registry: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  std::printf("tovo-test-registry: serving the catalogue on http://127.0.0.1:%d\n", bound);
  std::fflush(stdout);

  std::thread serve([&] { server.listen_after_bind(); });
  int sig = 0;
  sigwait(&stop, &sig);
  server.stop();
  serve.join();
  return 0;
}

// The entry of `tovo`: usage text, signal handling around the command, exit status.
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/heap.h"
#include "base/sink.h"
#include "tovo/cli/cli.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: tovo <command> [arguments] [options]\n"
    "Commands: search, inspect, pull, resolve, compose, context, explain, draft, publish, review, "
    "finding, assist, import\n"
    "Registry: TOVO_URL; owner credential: TOVO_TOKEN (local owner fallback: TOVO_OWNER_TOKEN). "
    "Use --json for structured output.\n"
    "Draft: create FILE | edit FILE --expected-revision N | inspect REF | delete REF "
    "--expected-revision N\n"
    "Publish: FILE, or REF --expected-revision N\n"
    "Review: add FILE | list REF | freshness REF | due\n"
    "Finding: submit FILE --key KEY | list [REF] | history ID | transition FILE | correction FILE "
    "| fold FILE\n"
    "Import: DIRECTORY [--mode preview|draft|publish] (preview is the default)\n"
    "Assist: TASK [--code FILE] [--lang LANGUAGE] [--tokens N]\n";

base::Context* g_context = nullptr;

extern "C" void OnSignal(int) {
  const int saved = errno;  // the interrupted code may be about to read errno
  if (g_context) g_context->Cancel();
  errno = saved;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output is a write error that the command reports (status 1),
  // not a signal that ends the process.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  base::FdSink out(1), err(2);
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    return out.Write(kUsage) ? 0 : 1;
  }

  base::TuneHeap();
  base::Context ctx;
  g_context = &ctx;
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  struct sigaction old_int, old_term;
  sigaction(SIGINT, &sa, &old_int);
  sigaction(SIGTERM, &sa, &old_term);

  auto env = [](std::string_view name) {
    const char* v = std::getenv(std::string(name).c_str());
    return v ? std::string(v) : std::string();
  };
  // The process ends after the command: the trees it printed are not worth freeing.
  tovo::cli::KeepTreesAtExit();
  auto result = tovo::cli::Run(ctx, args, env, out, err);

  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  g_context = nullptr;
  if (!result) {
    const std::string& text = result.error().text;
    // A long text (a registry's message) is not copied to add the line feed.
    if (text.size() < (64u << 10)) {
      err.Write(text + "\n");
    } else if (err.Write(text)) {
      err.Write("\n");
    }
    return 1;
  }
  return 0;
}

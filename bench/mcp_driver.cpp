// Speed of an MCP server over stdio, measured the way a coding agent talks to it: one
// request line at a time, the next sent only after the reply line arrived. Compares
// tovo-agent mcp with a floor (a server that answers every line at once with a fixed
// result) and with a server built on the MCP TypeScript SDK, and a tool call with
// the stand-in client that the call runs. Prints the figures and their ratios.
// Usage: mcp_driver AGENT FLOOR SDK_SERVER STANDIN [requests]
// (AGENT is run as "AGENT mcp" with HOME from the environment; SDK_SERVER as "node SDK_SERVER").
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "mcp_driver: %s\n", what.c_str());
  std::exit(1);
}

std::vector<std::string> Environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// One running server with pipes on its standard input and output.
class Server {
 public:
  Server(const std::string& program, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) Die("pipe");
    const std::vector<std::string> env = Environment();
    base::SpawnOptions o;
    o.env = env;
    o.stdin_fd = in[0];
    o.stdout_fd = out[1];
    auto child = base::Spawn(program, args, o);
    if (!child) Die("cannot start " + program);
    child_.emplace(std::move(*child));
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Server() {
    if (to_ >= 0) ::close(to_);
    ::close(from_);
    if (child_) (void)child_->Wait();
  }

  // Sends one line and waits for one reply line.
  void Ask(const std::string& line) {
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) Die("write");
    for (;;) {
      if (const auto lf = pending_.find('\n'); lf != std::string::npos) {
        last_.assign(pending_, 0, lf + 1);
        pending_.erase(0, lf + 1);
        return;
      }
      char buf[65536];
      const ssize_t n = ::read(from_, buf, sizeof buf);
      if (n <= 0) Die("the server ended");
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }
  const std::string& last() const { return last_; }

 private:
  std::optional<base::Child> child_;
  int to_ = -1;
  int from_ = -1;
  std::string pending_;
  std::string last_;
};

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
    "\n";

std::string Request(int id, const std::string& method, const std::string& params = "") {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + "\"" +
         params + "}\n";
}

struct Figures {
  double first_us = 0;  // from the start of the process to the initialize reply
  double ping_us = 0;   // per request
  double list_us = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double FirstAnswer(const std::string& program, const std::vector<std::string>& args) {
  const auto start = Clock::now();
  Server s(program, args);
  s.Ask(kInitialize);
  return Micros(Clock::now() - start);
}

double PerRequest(Server& s, const std::string& method, int n, const std::string& params = "") {
  const auto start = Clock::now();
  for (int i = 1; i <= n; ++i) s.Ask(Request(i, method, params));
  return Micros(Clock::now() - start) / n;
}

Figures Measure(const std::string& program, const std::vector<std::string>& args, int n) {
  Figures f;
  Server s(program, args);
  s.Ask(kInitialize);
  f.ping_us = PerRequest(s, "ping", n);
  f.list_us = PerRequest(s, "tools/list", n);
  return f;
}

// Runs `program` once to its end with standard output into a file, as the
// companion runs its client.
double RunAlone(const std::string& program, const std::vector<std::string>& args,
                const std::string& out_path) {
  const auto start = Clock::now();
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const std::vector<std::string> env = Environment();
  base::SpawnOptions o;
  o.env = env;
  o.stdin_fd = null;
  o.stdout_fd = out;
  o.stderr_fd = null;
  auto child = base::Spawn(program, args, o);
  if (!child) Die("cannot start " + program);
  (void)child->Wait();
  ::close(out);
  ::close(null);
  return Micros(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) Die("usage: mcp_driver AGENT FLOOR SDK_SERVER STANDIN [requests]");
  const std::string agent = argv[1], floor = argv[2], sdk = argv[3], standin = argv[4];
  const int n = argc > 5 ? std::atoi(argv[5]) : 10000;
  const std::vector<std::string> agent_args = {"mcp"};
  const std::vector<std::string> sdk_args = {sdk};
  const std::string node = "/usr/bin/node";

  // Rounds alternate between the servers, so that a change in the machine's load
  // touches all of them alike; each figure is the median of its rounds.
  constexpr int kRounds = 3;
  constexpr int kStarts = 21;
  std::vector<double> first[3], ping[3], list[3];
  for (int round = 0; round < kRounds; ++round) {
    const Figures f[3] = {Measure(floor, {}, n), Measure(agent, agent_args, n),
                          Measure(node, sdk_args, n)};
    for (int i = 0; i < 3; ++i) {
      ping[i].push_back(f[i].ping_us);
      list[i].push_back(f[i].list_us);
    }
  }
  for (int k = 0; k < kStarts; ++k) {
    first[0].push_back(FirstAnswer(floor, {}));
    first[1].push_back(FirstAnswer(agent, agent_args));
    if (k < 5) first[2].push_back(FirstAnswer(node, sdk_args));
  }

  // A tool call of search, against the stand-in client it runs.
  constexpr int kCalls = 200;
  std::vector<double> call, alone;
  {
    Server s(agent, agent_args);
    s.Ask(kInitialize);
    const std::string params =
        R"(,"params":{"name":"search","arguments":{"query":"retry backoff"}})";
    s.Ask(Request(1, "tools/call", params));
    if (s.last().find(R"("isError":false)") == std::string::npos) Die("search failed: " + s.last());
    const std::string out = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                            "/mcp-driver-" + std::to_string(::getpid());
    const std::vector<std::string> standin_args = {"search", "retry backoff", "--json", "--timeout",
                                                   "10s"};
    for (int i = 0; i < kCalls; ++i) {
      const auto start = Clock::now();
      s.Ask(Request(i + 2, "tools/call", params));
      call.push_back(Micros(Clock::now() - start));
      alone.push_back(RunAlone(standin, standin_args, out));
    }
    ::unlink(out.c_str());
  }

  const char* names[3] = {"floor", "tovo-agent", "TypeScript SDK"};
  std::printf("%-15s %12s %12s %16s\n", "server", "ping us/req", "list us/req", "first answer ms");
  for (int i = 0; i < 3; ++i) {
    std::printf("%-15s %12.2f %12.2f %16.2f\n", names[i], Median(ping[i]), Median(list[i]),
                Median(first[i]) / 1000);
  }
  const double call_us = Median(call), alone_us = Median(alone);
  std::printf("tools/call search: %.0f us; the stand-in client alone: %.0f us\n", call_us,
              alone_us);
  std::printf(
      "\nratios (targets: per request <= 1.10x the floor, first answer <= floor + 5 ms, "
      "tool call <= stand-in + 1 ms)\n");
  std::printf("  ping       %.3fx the floor, %.3fx the SDK server\n",
              Median(ping[1]) / Median(ping[0]), Median(ping[1]) / Median(ping[2]));
  std::printf("  tools/list %.3fx the floor, %.3fx the SDK server\n",
              Median(list[1]) / Median(list[0]), Median(list[1]) / Median(list[2]));
  std::printf("  first answer: floor + %.2f ms\n", (Median(first[1]) - Median(first[0])) / 1000);
  std::printf("  tool call: stand-in + %.2f ms (%.2fx)\n", (call_us - alone_us) / 1000,
              call_us / alone_us);
  return 0;
}

// A companion stopped or killed while its client runs: the client and whatever the
// client started end with it within 3 s, the response buffer is removed (by the
// companion itself, or by the next run after a SIGKILL), and a run in progress in
// another companion keeps its buffer.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "companion/core/json.h"
#include "support/agent.h"

namespace {

using testing_support::AgentHome;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::RunProcess;

const std::string kPath = "/usr/local/bin:/usr/bin:/bin";

// Whether `pid` names a process that has not ended (an unreaped one has ended).
bool Running(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(f, stat)) return false;
  const std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z' &&
         stat[paren + 2] != 'X';
}

class Stopped : public ::testing::Test, public AgentHome {
 protected:
  Stopped() {
    // Asked for "quick", the stand-in answers; otherwise it starts a child of its
    // own, notes both process ids, and sleeps.
    WriteStandIn(
        "[ \"$2\" = quick ] && { echo '{}'; exit 0; }\n"
        "sleep 30 &\n"
        "echo $$ $! > \"$r/family.tmp\" && mv \"$r/family.tmp\" \"$r/family\"\n"
        "exec sleep 30");
  }

  // The stand-in's and its child's process ids, once both have started.
  std::vector<pid_t> Family() const {
    std::istringstream in(Recorded("family"));
    std::vector<pid_t> pids;
    for (pid_t p; in >> p;) pids.push_back(p);
    return pids;
  }

  // Runs tovo-agent and sends it `signal` once the stand-in's family has started;
  // `also` runs just before the signal is sent.
  ProcessResult RunAndSignal(const std::vector<std::string>& args, int signal,
                             const std::string& stdin_data = "",
                             const std::function<void()>& also = {}) {
    ProcessOptions o;
    o.env = {{"HOME", home}, {"PATH", kPath}};
    o.stdin_data = stdin_data;
    o.signal = signal;
    o.signal_when = [&] {
      if (Family().size() != 2) return false;
      family_ = Family();
      if (also) also();
      return true;
    };
    return RunProcess(TOVO_AGENT_BIN, args, o);
  }

  // Whether every process of the last family has ended within 3 s.
  bool FamilyEnded() const {
    for (int i = 0; i < 300; ++i) {
      if (!Running(family_[0]) && !Running(family_[1])) return true;
      ::usleep(10000);
    }
    return false;
  }

  std::vector<std::string> Buffers() const {
    std::vector<std::string> out;
    for (const auto& [name, d] : Queue()) {
      if (name.starts_with("call-")) out.push_back(name);
    }
    return out;
  }

  // Queues a candidate that passes the checks and returns its digest.
  std::string Queued() {
    const std::string doc = companion::core::Compact(*companion::core::Parse(
        R"({"id":"net/stop-clean","version":1,"kind":"pattern","title":"Clean stop",)"
        R"("intent":"End children with their parent.","implementation":["Use a group."],)"
        R"("gotchas":["Grandchildren."],"validation":["Kill the parent."],"status":"generated",)"
        R"("docs":[{"url":"https://docs.example.org/retry","type":"reference","package":"p",)"
        R"("version":"1","checked_version":"1","checked_at":"2026-01-01"}]})"));
    std::filesystem::create_directories(queue);
    std::filesystem::permissions(queue, std::filesystem::perms::owner_all);
    const std::string digest = base::Sha256Hex(doc);
    testing_support::WriteFile(queue + "/" + digest + ".json", doc, 0600);
    return digest;
  }

  std::vector<pid_t> family_;
};

const std::string kMcpSearch =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})"
    "\n"
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"search","arguments":{"query":"retry"}}})"
    "\n";

TEST_F(Stopped, EveryCommandThatRunsTheClient) {
  WriteConfig("hook");
  const std::string digest = Queued();
  struct Case {
    std::vector<std::string> args;
    std::string stdin_data;
  } cases[] = {
      {{"search", "retry"}, ""},
      {{"share", digest}, ""},
      {{"hook"}, ""},
      {{"mcp"}, kMcpSearch},
  };
  for (const Case& c : cases) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      const std::string what = c.args[0] + " " + std::to_string(signal);
      // A share that began leaves its marker, which keeps the next one from sending.
      std::filesystem::remove(queue + "/" + digest + ".attempt");
      ForgetRecords();
      auto r = RunAndSignal(c.args, signal, c.stdin_data);
      ASSERT_EQ(family_.size(), 2u) << what;
      // Ended by the same signal once the client was gone, having answered nothing.
      EXPECT_EQ(r.status, 128 + signal) << what;
      EXPECT_EQ(r.err, "") << what;
      EXPECT_EQ(r.out.find("\"id\":2"), std::string::npos) << what;
      EXPECT_TRUE(FamilyEnded()) << what;
      EXPECT_TRUE(Buffers().empty()) << what;
    }
  }
}

TEST_F(Stopped, KilledOutrightThenTheNextRunCleansUp) {
  auto r = RunAndSignal({"inspect", "slow"}, SIGKILL);
  EXPECT_EQ(r.status, 128 + SIGKILL);
  ASSERT_EQ(family_.size(), 2u);
  EXPECT_TRUE(FamilyEnded());
  // Nothing in the companion could remove its buffer; the next run does.
  EXPECT_EQ(Buffers().size(), 1u);
  auto next = Agent({"search", "quick"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(Buffers().empty());
}

TEST_F(Stopped, ARunInProgressKeepsItsBuffer) {
  std::vector<std::string> during;
  ProcessResult quick;
  auto r = RunAndSignal({"search", "slow"}, SIGTERM, "", [&] {
    quick = Agent({"search", "quick"});
    during = Buffers();
  });
  EXPECT_EQ(quick.status, 0) << quick.err;
  // The slow run's buffer, locked, survived the quick run's clean-up.
  EXPECT_EQ(during.size(), 1u);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_TRUE(FamilyEnded());
  EXPECT_TRUE(Buffers().empty());
}

}  // namespace

// The client runner through the real tovo-agent and a stand-in client: how the
// child is started, what its answers and endings become, every bound, and that
// no response buffer outlives a run.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <regex>
#include <string>

#include "support/agent.h"

namespace {

using testing_support::AgentHome;
using testing_support::ProcessOptions;
using testing_support::RunProcess;

const std::string kFailed =
    "registry operation failed; check credentials, recipe validity and connectivity";
const std::string kBound =
    "registry call exceeded output/time bound; inspect before retrying writes";
const std::string kStart = "could not start trusted tovo CLI";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class Runner : public ::testing::Test, public AgentHome {};

TEST_F(Runner, StartsTheClientDirectlyWithTheGivenValue) {
  WriteStandIn(R"(printf '{\n  "b": "\u003c&\u003e",\n  "a": [2.50, 1e2, -0]\n}\n')");
  const std::string query = "two  words $HOME '\"*";
  auto r = Agent({"search", query, "ignored"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"a\":[2.5,100.0,-0.0],\"b\":\"<&>\"}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Recorded("args"), "search\n" + query + "\n--json\n--timeout\n10s\n");
  // Input and error on the null device, output into a buffer in the queue named by
  // the companion's process id and a time.
  const std::string fds = Recorded("fds");
  const std::string ppid = Recorded("ppid").substr(0, Recorded("ppid").size() - 1);
  EXPECT_TRUE(std::regex_match(
      fds, std::regex("/dev/null\n" + queue + "/call-" + ppid + "-[1-9][0-9]*\n/dev/null\n")))
      << fds;
  EXPECT_TRUE(Queue().empty());

  for (const char* word : {"inspect", "context"}) {
    ForgetRecords();
    auto s = Agent({word, "recipe://a/b@1"});
    EXPECT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(Recorded("args"), std::string(word) + "\nrecipe://a/b@1\n--json\n--timeout\n10s\n");
  }
}

TEST_F(Runner, ChildEnvironment) {
  // An inherited empty TOVO_URL overrides nothing, so the child gets the configured
  // registry in its place; every other variable passes, the owner token included,
  // and the token of the credentials file is added after them.
  testing_support::WriteFile(credentials, "TOVO_TOKEN=tl_filetoken\n", 0600);
  WriteStandIn("echo '{}'");
  auto r = Agent({"search", "q"},
                 {{"A", "1"}, {"TOVO_OWNER_TOKEN", "owner"}, {"TOVO_URL", ""}, {"Z", "x y"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Recorded("env"),
            "A=1\nHOME=" + home +
                "\nTOVO_OWNER_TOKEN=owner\nTOVO_URL=https://registry.example\nZ=x y\n"
                "TOVO_TOKEN=tl_filetoken\n");

  // A TOVO_URL that is not UTF-8 counts as unset: the child gets the registry instead.
  ForgetRecords();
  r = Agent({"search", "q"}, {{"TOVO_URL", "https://\xff.example"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Recorded("env"),
            "HOME=" + home + "\nTOVO_URL=https://registry.example\nTOVO_TOKEN=tl_filetoken\n");

  // A token and a registry in the environment replace the inherited ones in place.
  ForgetRecords();
  r = Agent({"search", "q"}, {{"TOVO_TOKEN", "any-token"}, {"TOVO_URL", "http://127.0.0.1:9"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Recorded("env"),
            "HOME=" + home + "\nTOVO_TOKEN=any-token\nTOVO_URL=http://127.0.0.1:9\n");
}

TEST_F(Runner, AnswersAndEndings) {
  // Exactly the output bound is a valid answer; one byte more is not.
  const std::string exact = '"' + std::string(2097150, 'a') + '"';
  const std::string over = '"' + std::string(2097151, 'a') + '"';
  testing_support::WriteFile(tmp.path() + "/exact", exact);
  testing_support::WriteFile(tmp.path() + "/over", over);
  struct Case {
    std::string body;
    std::string out;  // expected output line, or "" for a failure
    std::string message;
  } cases[] = {
      {"printf '{}\\n'", "{}\n", ""},
      {"printf '{} \\n\\n\\t'", "{}\n", ""},
      {"exit 0", "", "invalid JSON"},
      {"printf '{}{}'", "", "invalid JSON"},
      {"printf '{\"private\":\"acme /home/me\"'", "", "invalid JSON"},
      {"echo '{}'; echo 'client words: acme' >&2; exit 1", "", kFailed},
      {"echo '{}'; exit 3", "", kFailed},
      {"echo '{}'; kill -KILL $$", "", kFailed},
      {"exec cat /dev/zero", "", kBound},
      {"cat '" + tmp.path() + "/exact'", exact + "\n", ""},
      {"cat '" + tmp.path() + "/over'; exec sleep 5", "", kBound},
      // The client takes its response buffer away, or puts a link to an answer in
      // its place, which the read-back does not follow.
      {"b=$(readlink /proc/$$/fd/1); echo '{}'; rm \"$b\"", "", "response unavailable"},
      {"b=$(readlink /proc/$$/fd/1); echo '{}' > '" + tmp.path() + "/answer'; rm \"$b\"; ln -s '" +
           tmp.path() + "/answer' \"$b\"",
       "", "response unavailable"},
  };
  for (const Case& c : cases) {
    WriteStandIn(c.body);
    auto r = Agent({"search", "q"});
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << c.body << r.err;
      EXPECT_TRUE(r.out == c.out) << c.body;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_AGENT_FAILS(r, c.message);
    }
    EXPECT_TRUE(Queue().empty()) << c.body;
  }
}

TEST_F(Runner, ChildKilledFromElsewhere) {
  WriteStandIn("exec sleep 30");
  ProcessOptions o;
  o.env = {{"HOME", home}};
  bool sent = false;
  // Once the stand-in has started, kill it with a signal of our own.
  o.signal = SIGKILL;
  o.signal_when = [&] {
    const std::string pid = Recorded("pid");
    if (!sent && !pid.empty()) sent = ::kill(std::stoi(pid), SIGTERM) == 0;
    return false;
  };
  auto r = RunProcess(TOVO_AGENT_BIN, {"inspect", "x"}, o);
  EXPECT_TRUE(sent);
  EXPECT_AGENT_FAILS(r, kFailed);
  EXPECT_TRUE(Queue().empty());
}

TEST_F(Runner, ClientThatCannotStart) {
  const std::string not_executable = tmp.path() + "/plain";
  testing_support::WriteFile(not_executable, "#!/bin/sh\necho '{}'\n", 0600);
  for (const std::string& bin : {tmp.path() + "/missing", not_executable, tmp.path()}) {
    WriteConfig("manual", "https://registry.example", R"(["acme"])", R"(["docs.example.org"])",
                bin);
    EXPECT_AGENT_FAILS(Agent({"search", "q"}), kStart);
    EXPECT_TRUE(Queue().empty()) << bin;
  }
}

// The one slow case: a client that would sleep for 20 s is killed by the time bound.
TEST_F(Runner, SlowClientIsKilled) {
  WriteStandIn("echo '{\"partial\":'; exec sleep 20");
  EXPECT_AGENT_FAILS(Agent({"context", "x"}), kBound);
  EXPECT_TRUE(Queue().empty());
}

TEST_F(Runner, ValueChecks) {
  WriteStandIn("echo '{}'");
  const std::string kBounded = "bounded query/ref required";
  struct Case {
    std::vector<std::string> args;
    std::string message;  // "" when the client runs
  } cases[] = {
      {{"search"}, "query/ref required"},
      {{"inspect"}, "query/ref required"},
      {{"context"}, "query/ref required"},
      {{"share"}, "digest required"},
      {{"search", ""}, kBounded},
      {{"inspect", ""}, kBounded},
      {{"search", "-x"}, kBounded},
      {{"context", "--json"}, kBounded},
      {{"inspect", std::string(4097, 'a')}, kBounded},
      // Bytes count, not characters: 2000 three-byte characters are 6000 bytes.
      {{"search", Repeat("\xe2\x82\xac", 2000)}, kBounded},
      {{"search", "a" + Repeat("\xe2\x82\xac", 1365)}, ""},
      {{"inspect", std::string(4096, 'a')}, ""},
      {{"search", " -x"}, ""},
      // Only queries are screened: the private term reaches the client in a reference.
      {{"search", "ACME widgets"},
       "private identifier or invalid text; generalize locally before sharing"},
      {{"inspect", "acme/widget"}, ""},
  };
  for (const Case& c : cases) {
    ForgetRecords();
    auto r = Agent(c.args);
    if (c.message.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(Recorded("args").substr(0, c.args[0].size() + 1), c.args[0] + "\n");
    } else {
      EXPECT_AGENT_FAILS(r, c.message);
      EXPECT_EQ(Recorded("args"), "") << c.message;
    }
  }
}

}  // namespace

// tovo-agent hook and mode, run as the real program in temporary homes: which queued
// candidates a hook run hands to share, in what order and how many, and how mode
// rewrites the configuration file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "companion/core/json.h"
#include "support/agent.h"
#include "support/faults.h"

namespace {

namespace fs = std::filesystem;
using testing_support::AgentHome;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::WriteFile;

const std::string kPath = "/usr/local/bin:/usr/bin:/bin";

// The recipe document of a queued candidate, in its compact form.
std::string Document(int n) {
  auto v = companion::core::Parse(
      R"({"id":"net/retry-budget","version":1,"kind":"pattern","title":"Retry budget )" +
      std::to_string(n) +
      R"(","intent":"Bound the retries of each caller.","implementation":["Keep one budget."],)"
      R"("gotchas":["Budgets refill."],"validation":["Count retries."],"status":"generated",)"
      R"("docs":[{"url":"https://docs.example.org/retry","type":"reference","package":"http",)"
      R"("version":"1","checked_version":"1","checked_at":"2026-01-01"}]})");
  return companion::core::Compact(*v);
}

class Hook : public ::testing::Test {
 protected:
  Hook() {
    // The stand-in publishes by printing the file name it was given; it logs every
    // run and fails for the names listed in "fail".
    home.WriteStandIn(
        "f=$(basename \"$2\")\n"
        "echo \"$1 $f\" >> \"$r/log\"\n"
        "grep -qx \"$f\" \"$r/../fail\" 2>/dev/null && exit 1\n"
        "printf '{\"file\":\"%s\"}\\n' \"$f\"");
  }

  // Queues candidate `n` and returns its digest.
  std::string Queue(int n) {
    const std::string doc = Document(n);
    const std::string digest = companion::core::Digest(*companion::core::Parse(doc));
    WriteFile(home.queue + "/" + digest + ".json", doc, 0600);
    return digest;
  }

  ProcessResult Run(const std::vector<std::string>& args) {
    return home.Agent(args, {{"PATH", kPath}}, "{\"ignored\":true}\n");
  }

  // The file names the stand-in published, in order.
  std::vector<std::string> Published() {
    std::vector<std::string> out;
    std::string log = home.Recorded("log");
    for (std::size_t at; (at = log.find('\n')) != std::string::npos; log.erase(0, at + 1)) {
      out.push_back(log.substr(0, at));
    }
    return out;
  }

  static std::string Shared(const std::string& d) {
    return R"({"digest":")" + d + R"(","result":{"file":")" + d + R"(.json"},"status":"shared"})";
  }

  // The queue as the configuration load leaves it, for candidates queued before
  // the first run.
  void SetUpQueue() {
    fs::create_directories(home.queue);
    fs::permissions(home.queue, fs::perms::owner_all);
  }

  AgentHome home;
};

TEST_F(Hook, DisabledInManualMode) {
  SetUpQueue();
  Queue(1);
  const auto before = home.Queue();
  ProcessResult r = Run({"hook"});
  EXPECT_EQ(r.out, "{\"shared\":0,\"status\":\"disabled\"}\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(home.Queue(), before);
  EXPECT_TRUE(Published().empty());
}

TEST_F(Hook, EmptyQueue) {
  home.WriteConfig("hook");
  ProcessResult r = Run({"hook"});
  EXPECT_EQ(r.out, "{\"outcomes\":[],\"status\":\"processed\"}\n");
  EXPECT_EQ(r.status, 0);
}

// Twelve candidates: ten in the first run in ascending order of their names, the two
// left in the second (the ten marked ones are skipped and do not count), none in the
// third.
TEST_F(Hook, AtMostTenInNameOrder) {
  home.WriteConfig("hook");
  SetUpQueue();
  std::vector<std::string> digests;
  for (int i = 0; i < 12; ++i) digests.push_back(Queue(i));
  std::sort(digests.begin(), digests.end());
  auto outcomes = [&](std::size_t from, std::size_t to) {
    std::string out = R"({"outcomes":[)";
    for (std::size_t i = from; i < to; ++i) out += (i > from ? "," : "") + Shared(digests[i]);
    return out + R"(],"status":"processed"})" + "\n";
  };
  ProcessResult r = Run({"hook"});
  EXPECT_EQ(r.out, outcomes(0, 10));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  r = Run({"hook"});
  EXPECT_EQ(r.out, outcomes(10, 12));
  r = Run({"hook"});
  EXPECT_EQ(r.out, outcomes(0, 0));
  std::vector<std::string> expected;
  for (const auto& d : digests) expected.push_back("publish " + d + ".json");
  EXPECT_EQ(Published(), expected);
  for (const auto& d : digests) {
    EXPECT_EQ(ReadFile(home.queue + "/" + d + ".attempt"),
              "inspect registry before any manual recovery\n");
    EXPECT_EQ(ReadFile(home.queue + "/" + d + ".receipt"), "published\n");
  }
}

TEST_F(Hook, OnlyJsonFilesAreListed) {
  home.WriteConfig("hook");
  SetUpQueue();
  const std::string d = Queue(1);
  for (const char* name : {".json", "x.JSON", "x.json.bak", "call-1-2", "zz.jsonx"}) {
    WriteFile(home.queue + "/" + name, "[]", 0600);
  }
  fs::create_directory(home.queue + "/dir.jsonl");
  ProcessResult r = Run({"hook"});
  EXPECT_EQ(r.out, R"({"outcomes":[)" + Shared(d) + R"(],"status":"processed"})" + "\n");
  EXPECT_EQ(r.status, 0);

  // A stray file that sorts before every digest ("-" comes before the digits) ends
  // each run, since its name is no digest.
  WriteFile(home.queue + "/-notes.json", "{}", 0600);
  Queue(2);
  const auto before = home.Queue();
  for (int run = 0; run < 2; ++run) {
    EXPECT_AGENT_FAILS(Run({"hook"}), "share requires the exact prepared SHA-256 digest");
  }
  EXPECT_EQ(home.Queue(), before);
  EXPECT_EQ(Published(), std::vector<std::string>{"publish " + d + ".json"});
}

// A receipt whose marker was removed: share reports the candidate as already shared.
TEST_F(Hook, ReceiptWithoutMarker) {
  home.WriteConfig("hook");
  SetUpQueue();
  const std::string d = Queue(1);
  WriteFile(home.queue + "/" + d + ".receipt", "published\n", 0600);
  ProcessResult r = Run({"hook"});
  EXPECT_EQ(r.out, R"({"outcomes":[{"digest":")" + d +
                       R"(","status":"already_shared"}],"status":"processed"})" + "\n");
  EXPECT_TRUE(Published().empty());
}

// The second of three fails to publish: the run fails with the share's message and
// reports nothing; the next run skips the second and shares the third.
TEST_F(Hook, FirstFailingShareEndsTheRun) {
  home.WriteConfig("hook");
  SetUpQueue();
  std::vector<std::string> d = {Queue(1), Queue(2), Queue(3)};
  std::sort(d.begin(), d.end());
  WriteFile(home.tmp.path() + "/fail", d[1] + ".json\n", 0600);
  EXPECT_AGENT_FAILS(
      Run({"hook"}),
      "registry operation failed; check credentials, recipe validity and connectivity");
  EXPECT_TRUE(fs::exists(home.queue + "/" + d[0] + ".receipt"));
  EXPECT_TRUE(fs::exists(home.queue + "/" + d[1] + ".attempt"));
  EXPECT_FALSE(fs::exists(home.queue + "/" + d[1] + ".receipt"));
  EXPECT_FALSE(fs::exists(home.queue + "/" + d[2] + ".attempt"));

  ProcessResult r = Run({"hook"});
  EXPECT_EQ(r.out, R"({"outcomes":[)" + Shared(d[2]) + R"(],"status":"processed"})" + "\n");
  EXPECT_EQ(Published(),
            (std::vector<std::string>{"publish " + d[0] + ".json", "publish " + d[1] + ".json",
                                      "publish " + d[2] + ".json"}));
}

// A marker that is a symbolic link counts only when its target exists.
TEST_F(Hook, MarkerLinks) {
  home.WriteConfig("hook");
  SetUpQueue();
  std::vector<std::string> d = {Queue(1), Queue(2)};
  std::sort(d.begin(), d.end());
  fs::create_symlink(home.config, home.queue + "/" + d[0] + ".attempt");
  fs::create_symlink(home.tmp.path() + "/nowhere", home.queue + "/" + d[1] + ".attempt");
  // The dangling link is no marker for the hook, but share's exclusive creation of
  // the marker still refuses it.
  EXPECT_AGENT_FAILS(Run({"hook"}), "cannot exclusively create private artifact");
  EXPECT_TRUE(Published().empty());
}

// A queue that the load's checks accept (a directory, no group or other bits) but
// that its owner may not read cannot be listed: the run fails before any share.
// As root, for whom permission bits do not bite, it runs as the user nobody.
TEST_F(Hook, AQueueThatCannotBeListed) {
  home.WriteConfig("hook");
  SetUpQueue();
  Queue(1);
  fs::permissions(home.queue, fs::perms::owner_write | fs::perms::owner_exec);
  std::string program = TOVO_AGENT_BIN;
  std::vector<std::string> args{"hook"};
  if (::geteuid() == 0) {
    program = "/usr/bin/setpriv";
    args = {"--reuid=65534", "--regid=65534", "--clear-groups", TOVO_AGENT_BIN, "hook"};
    fs::permissions(home.tmp.path(), fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    for (const std::string& p : {home.home, home.home + "/.config", home.dir, home.config,
                                 home.queue, home.standin, home.record}) {
      ASSERT_EQ(::lchown(p.c_str(), 65534, 65534), 0) << p;
    }
  }
  testing_support::ProcessOptions o;
  o.env = {{"HOME", home.home}, {"PATH", kPath}};
  EXPECT_AGENT_FAILS(testing_support::RunProcess(program, args, o), "queue unavailable");
  fs::permissions(home.queue, fs::perms::owner_all);
  EXPECT_TRUE(Published().empty());
}

class Mode : public ::testing::Test {
 protected:
  AgentHome home;
};

TEST_F(Mode, RewritesTheFile) {
  // Members in any order, white space and a credential override: the file gets its
  // own registry back, its members sorted, two spaces of indentation, no final line feed.
  WriteFile(home.config,
            "  {\"tovo_bin\":\"" + home.standin +
                "\",\"private_terms\":[\"acme\",\" x \"],\"mode\":\"manual\",\n"
                "\"registry\":\"https://registry.example\",\"documentation_hosts\":[\"d\"]}\n",
            0600);
  const std::string expected =
      "{\n  \"documentation_hosts\": [\n    \"d\"\n  ],\n"
      "  \"mode\": \"hook\",\n  \"private_terms\": [\n    \"acme\",\n"
      "    \" x \"\n  ],\n  \"registry\": \"https://registry.example\",\n"
      "  \"tovo_bin\": \"" +
      home.standin + "\"\n}";
  ProcessResult r = home.Agent({"mode", "hook"}, {{"TOVO_URL", "http://127.0.0.1:9"}});
  EXPECT_EQ(r.out, "{\"automatic_publication\":true,\"mode\":\"hook\"}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(home.config), expected);
  struct stat st;
  ASSERT_EQ(lstat(home.config.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, S_IFREG | 0600u);

  // Rewritten also when it already holds the word; back to manual.
  r = home.Agent({"mode", "hook"});
  EXPECT_EQ(r.out, "{\"automatic_publication\":true,\"mode\":\"hook\"}\n");
  EXPECT_EQ(ReadFile(home.config), expected);
  r = home.Agent({"mode", "manual", "extra"});
  EXPECT_EQ(r.out, "{\"automatic_publication\":false,\"mode\":\"manual\"}\n");
  std::string manual = expected;
  manual.replace(manual.find("\"hook\""), 6, "\"manual\"");
  EXPECT_EQ(ReadFile(home.config), manual);
  // No temporary file is left.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home.dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.json", "tovo-agent-queue"}));
}

TEST_F(Mode, RefusedWords) {
  const std::string before = ReadFile(home.config);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"mode"}, {"mode", "Hook"}, {"mode", ""}, {"mode", "auto"}}) {
    EXPECT_AGENT_FAILS(home.Agent(args), "mode manual|hook required");
  }
  EXPECT_EQ(ReadFile(home.config), before);
}

// A file left under the temporary name of an earlier process with the same id (a
// killed mode, or every run in a PID namespace) blocks nothing: the rewrite takes
// another name and the file in the way is left as it was. Through exec, the shell's
// process id is the companion's.
TEST_F(Mode, StaleTemporaryFileBlocksNothing) {
  struct Case {
    std::string config;  // file name in the configuration directory
    std::string stale;   // a file in the way, "$$" for the process id
  };
  const Case cases[] = {
      {"config.json", "config.$$.tmp"},
      {"companion", "companion.$$.tmp"},
      {".hidden", ".hidden.$$.tmp"},
      {"a.b.json", "a.b.$$.tmp"},
  };
  for (const Case& c : cases) {
    const std::string config = home.dir + "/" + c.config;
    if (config != home.config) fs::copy_file(home.config, config);
    testing_support::ProcessOptions o;
    o.env = {{"HOME", home.home}, {"TOVO_AGENT_CONFIG", config}};
    ProcessResult r =
        testing_support::RunProcess("/bin/sh",
                                    {"-c",
                                     "cd \"$1\" && printf kept > " + c.stale + " && chmod 600 " +
                                         c.stale + " && exec \"$0\" mode hook",
                                     TOVO_AGENT_BIN, home.dir},
                                    o);
    EXPECT_EQ(r.out, "{\"automatic_publication\":true,\"mode\":\"hook\"}\n") << c.config << r.err;
    EXPECT_NE(ReadFile(config).find("\"mode\": \"hook\""), std::string::npos) << c.config;
    std::size_t kept = 0;
    for (const auto& e : fs::directory_iterator(home.dir)) {
      const std::string name = e.path().filename();
      if (name.ends_with(".tmp")) {
        EXPECT_EQ(ReadFile(e.path()), "kept") << name;
        fs::remove(e.path());
        ++kept;
      }
    }
    EXPECT_EQ(kept, 1u) << c.config;
  }
}

// Killed at a chosen system call of the rewrite: the configuration file holds its old
// bytes, and the next mode succeeds.
TEST_F(Mode, KilledRewriteKeepsTheFileWhole) {
  if (::access(testing_support::kStrace, X_OK) != 0) GTEST_SKIP() << "strace unavailable";
  const std::string before = ReadFile(home.config);
  for (const char* syscall : {"write", "fsync", "linkat", "renameat"}) {
    auto r = home.AgentThrough(testing_support::KillAt(syscall), {"mode", "hook"});
    EXPECT_EQ(r.status, 128 + SIGKILL) << syscall << ": " << r.err;
    EXPECT_EQ(ReadFile(home.config), before) << syscall;
  }
  auto r = home.Agent({"mode", "hook"});
  EXPECT_EQ(r.out, "{\"automatic_publication\":true,\"mode\":\"hook\"}\n") << r.err;
}

}  // namespace

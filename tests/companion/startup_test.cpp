// tovo-agent start-up, run as the real program: the usage text, the configuration
// load and its messages, each as the one line on standard error with status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "base/tokens.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessOptions;
using testing_support::RunProcess;
using testing_support::TempDir;
using Env = std::map<std::string, std::string>;

// The exact bytes that help must print. UsageWithoutConfiguration also pins the length at 331, so
// an edit here must change both.
const std::string kUsage =
    "tovo-agent: /tl companion\n"
    "search QUERY | inspect REF | context REF | prepare < candidate.json | share DIGEST | mode "
    "manual|hook | hook | mcp\n"
    "install [--hosts codex,claude,pi|none] [--home PATH]\n"
    "Default config: ~/.config/tovo-agent/config.json; override with TOVO_AGENT_CONFIG. Hooks are "
    "opt-in; hook never reads stdin/transcripts.\n";

// The defaults give a file the agent accepts, so each test changes one field. terms and hosts are
// spliced in as raw JSON, and the other three go between quotes without escaping.
std::string ConfigJson(const std::string& mode = "manual",
                       const std::string& registry = "https://r.example",
                       const std::string& terms = R"(["acme"])",
                       const std::string& hosts = R"(["docs.example"])",
                       const std::string& bin = "/usr/local/bin/tovo") {
  return R"({"mode":")" + mode + R"(","registry":")" + registry + R"(","tovo_bin":")" + bin +
         R"(","private_terms":)" + terms + R"(,"documentation_hosts":)" + hosts + "}\n";
}

// Defaults to 0600 because the agent refuses files with group or other bits. Tests pass another
// mode to provoke that refusal.
void Put(const std::string& path, const std::string& data, int mode = 0600) {
  testing_support::WriteFile(path, data, mode);
}

// Everything below a directory: type, mode and content (or link target) per path.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // With an error_code the walk never throws. An error ends the loop, and the map keeps what was
  // seen so far.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st;
    // lstat records a link as itself, not as its target. An entry that cannot be examined is
    // skipped.
    if (lstat(it->path().c_str(), &st) != 0) continue;
    // The full st_mode in decimal, type bits included. A 0700 directory is 040700 octal, written
    // "16832".
    std::string d = std::to_string(st.st_mode);
    if (S_ISLNK(st.st_mode)) d += " -> " + fs::read_symlink(it->path()).string();
    // Only readable regular files under 1 MiB add their content, so an unreadable file is compared
    // by mode alone.
    if (S_ISREG(st.st_mode) && st.st_size < (1 << 20) && access(it->path().c_str(), R_OK) == 0) {
      d += " " + testing_support::ReadFile(it->path());
    }
    out[it->path().string()] = d;
  }
  return out;
}

// Each test gets a fresh temporary home with .config/tovo-agent at 0700 and a valid private
// config.json. It has no credentials file and no queue.
class AgentStartup : public ::testing::Test {
 protected:
  AgentStartup() {
    // create_directories honours the umask, so the next line sets exactly owner read, write and
    // search.
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    Put(config, ConfigJson());
  }

  // Runs tovo-agent with exactly `env` and checks one error line, status 1, nothing
  // on stdout and no file changed but a newly created private queue.
  void ExpectFailure(const std::vector<std::string>& args, const Env& env,
                     const std::string& message, const std::string& program = TOVO_AGENT_BIN,
                     std::vector<std::string> prefix = {}) {
    // Any file the run creates, removes or alters under the temp root shows up against this.
    const auto before = Snapshot(tmp.path());
    ProcessOptions o;
    o.env = env;
    // PermissionFaults passes setpriv as program, and its flags plus the agent's path as prefix.
    // The test's own arguments follow them.
    prefix.insert(prefix.end(), args.begin(), args.end());
    auto r = RunProcess(program, prefix, o);
    EXPECT_EQ(r.status, 1) << message;
    EXPECT_EQ(r.out, "") << message;
    EXPECT_EQ(r.err, "tovo-agent: " + message + "\n");
    auto after = Snapshot(tmp.path());
    // The one allowed change is a queue this run created, and it must be a 0700 directory. A queue
    // that existed before gets no such exception, and anything inside a new queue still fails the
    // comparison.
    if (!before.contains(queue) && after.contains(queue)) {
      EXPECT_EQ(after[queue], std::to_string(S_IFDIR | 0700));
      after.erase(queue);
    }
    EXPECT_EQ(before, after) << message;
  }
  // Only HOME is set, with no PATH, so lookups start from HOME alone.
  Env HomeEnv() const { return {{"HOME", home}}; }

  // Declared first because the paths below are initialised from it in declaration order.
  TempDir tmp;
  const std::string home = tmp.path() + "/home";
  const std::string dir = home + "/.config/tovo-agent";
  const std::string config = dir + "/config.json";
  const std::string credentials = dir + "/production.env";
  const std::string queue = dir + "/tovo-agent-queue";
};

// The configuration is unparseable and world-readable, and the runs use no HOME, HOME, or a
// relative TOVO_AGENT_CONFIG. Usage still prints with status 0, so help is handled before any path
// or file is examined. Extra words after help are ignored.
TEST_F(AgentStartup, UsageWithoutConfiguration) {
  Put(config, "broken", 0644);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"help"}, {"--help"}, {"help", "x", "y"}}) {
    for (const Env& env : {Env{}, HomeEnv(), Env{{"TOVO_AGENT_CONFIG", "relative"}}}) {
      ProcessOptions o;
      o.env = env;
      auto r = RunProcess(TOVO_AGENT_BIN, args, o);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, kUsage);
      EXPECT_EQ(r.err, "");
    }
  }
  EXPECT_EQ(kUsage.size(), 331u);
  // help leaves the directory untouched, and no queue appears.
  EXPECT_FALSE(fs::exists(queue));
}

// Standard output on a full device: the usage text cannot be written.
TEST_F(AgentStartup, FailedOutputWrite) {
  ProcessOptions o;
  // sh sets $0 to the agent's path, and exec replaces the shell. The status and stderr are
  // therefore the agent's own, while its stdout is /dev/full, where writes fail.
  auto r = RunProcess("/bin/sh", {"-c", "exec \"$0\" help >/dev/full", TOVO_AGENT_BIN}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tovo-agent: stdout unavailable\n");
}

TEST_F(AgentStartup, ValidConfigurationCreatesThePrivateQueue) {
  // Commands match case-sensitively, and -h is no alias for help.
  for (const char* word : {"bogus", "-h", "HELP", "Help"}) {
    ExpectFailure({word}, HomeEnv(), "unknown command; use help");
  }
  struct stat st;
  // The first run made the queue. It must be a real directory of exactly 0700, not a link.
  ASSERT_EQ(lstat(queue.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, S_IFDIR | 0700u);
  // The explicit path and the agent home lead to the same file.
  ExpectFailure({"bogus"}, {{"TOVO_AGENT_CONFIG", config}, {"HOME", "relative"}},
                "unknown command; use help");
  // The run finds the existing config and queue and leaves the snapshot unchanged.
  ExpectFailure({"bogus"}, {{"TOVO_AGENT_HOME", home}, {"HOME", "/nonexistent"}},
                "unknown command; use help");
}

TEST_F(AgentStartup, PathAndFileMessages) {
  const std::string other = tmp.path() + "/other.json";
  Put(other, ConfigJson());
  struct Case {
    std::function<void()> prepare;
    Env env;
    std::string message;
  };
  const Env h = HomeEnv();
  // An empty TOVO_AGENT_HOME counts as set, even with HOME at /. A file of 65537 spaces is too
  // big, while 65536 passes that check and fails as JSON, so the limit is 65536 bytes inclusive.
  // The 0640 and 0604 cases show that a group bit or an other bit alone is refused.
  const Case cases[] = {
      {[] {}, {}, "home directory unavailable"},
      {[] {}, {{"HOME", "relative/home"}}, "home must be absolute"},
      {[] {}, {{"TOVO_AGENT_HOME", ""}, {"HOME", "/"}}, "home must be absolute"},
      {[] {}, {{"TOVO_AGENT_CONFIG", ""}}, "TOVO_AGENT_CONFIG must be absolute"},
      {[] {},
       {{"TOVO_AGENT_CONFIG", "config.json"}, {"HOME", "/"}},
       "TOVO_AGENT_CONFIG must be absolute"},
      {[&] { fs::remove(config); }, h, "local file unavailable"},
      {[&] {
         fs::remove(config);
         // Refused even though the link points at a valid private configuration.
         fs::create_symlink(other, config);
       },
       h, "expected bounded regular file"},
      {[&] {
         fs::remove(config);
         fs::create_directory(config);
       },
       h, "expected bounded regular file"},
      {[&] { Put(config, std::string(65537, ' ')); }, h, "expected bounded regular file"},
      {[&] { chmod(config.c_str(), 0640); }, h,
       "local configuration and candidates must be private (chmod 600)"},
      {[&] { chmod(config.c_str(), 0604); }, h,
       "local configuration and candidates must be private (chmod 600)"},
      // A private regular file whose read fails: the process's own memory at address 0.
      {[] {}, {{"TOVO_AGENT_CONFIG", "/proc/self/mem"}}, "cannot read local file"},
      {[&] { Put(config, std::string(65536, ' ')); }, h, "invalid companion configuration"},
  };
  for (const auto& c : cases) {
    // Each case starts from a valid file, since the previous one may have left a link or a
    // directory.
    Put(config, ConfigJson());
    c.prepare();
    ExpectFailure({"bogus"}, c.env, c.message);
    // remove_all removes a link itself and not its target, so other.json survives.
    fs::remove_all(config);
  }
}

TEST_F(AgentStartup, ConfigurationMessages) {
  const std::string kInvalid = "invalid companion configuration";
  // Mode Manual with registry "nonsense" still gives this message, so mode, terms and hosts are
  // checked before the registry.
  const std::string kConfigure = "configure mode, private terms and public documentation hosts";
  const std::string kOrigin =
      "registry must be an HTTPS origin or loopback HTTP, without credentials";
  // Getting this far means the configuration passed and the agent tried to run /missing/tovo.
  const std::string kStart = "could not start trusted tovo CLI";
  const std::string good = ConfigJson();
  struct Case {
    std::string file;
    std::string message;
  };
  // The first six cases break the shape: an extra member, a duplicate key, a missing mode, a
  // non-string term, an array, and a trailing value. The hook case shows that a padded term, an
  // empty host and trailing whitespace are accepted.
  const Case cases[] = {
      {good.substr(0, good.size() - 2) + R"(,"extra":1})", kInvalid},
      {R"({"mode":"manual",)" + good.substr(1), kInvalid},
      {R"({"registry":"https://r.example","tovo_bin":"/t","private_terms":["a"],"documentation_hosts":["d"]})",
       kInvalid},
      {ConfigJson("manual", "https://r", R"(["a",1])"), kInvalid},
      {"[" + good + "]", kInvalid},
      {good + "{}", kInvalid},
      {ConfigJson("Manual"), kConfigure},
      {ConfigJson("manual", "https://r", "[]"), kConfigure},
      {ConfigJson("manual", "https://r", R"(["   "])"), kConfigure},
      {ConfigJson("manual", "https://r", R"(["a"])", "[]"), kConfigure},
      {ConfigJson("Manual", "nonsense"), kConfigure},
      {ConfigJson("manual", "nonsense"), "invalid registry origin"},
      {ConfigJson("manual", "http://r.example"), kOrigin},
      {ConfigJson("manual", "https://u@r.example"), kOrigin},
      {ConfigJson("manual", "https://r.example?"), kOrigin},
      {ConfigJson("manual", "https://r.example#"), kOrigin},
      {ConfigJson("manual", "https://r.example/v1"), kOrigin},
      {ConfigJson("manual", "https://r.example", R"(["a"])", R"(["d"])", "tovo"),
       "tovo_bin must be an absolute trusted executable path"},
      // Accepted forms reach the command, which finds no client at the configured path.
      {ConfigJson("hook", "http://[::1]:8080/", R"([" a "])", R"([""])", "/missing/tovo") +
           "\n \t\r\n",
       kStart},
      {ConfigJson("manual", "http://127.0.0.1", R"(["a"])", R"(["d"])", "/missing/tovo"), kStart},
      {ConfigJson("manual", "https://r.example:1", R"(["a"])", R"(["d"])", "/missing/tovo"),
       kStart},
  };
  // search goes on to start the client. A missing credentials file does not stop it.
  for (const auto& c : cases) {
    Put(config, c.file);
    ExpectFailure({"search", "q"}, HomeEnv(), c.message);
  }
}

TEST_F(AgentStartup, CredentialMessages) {
  // Built from the shared prefix, so it passes the format check.
  const std::string token = std::string(base::kMemberTokenPrefix) + "member";
  const std::string kLiteral =
      "credential values must be literal, unquoted and contain no whitespace";
  struct Case {
    std::string file;
    Env extra;
    std::string message;
  };
  // A space before '=' makes the key unknown. http to localhost passes as loopback. An empty
  // TOVO_TOKEN in the environment counts as the explicit token override that a TOVO_URL override
  // needs.
  const Case cases[] = {
      {"TOVO_URL=\xff\n", {}, "invalid credential file"},
      {"TOVO_URL\n", {}, "credential file requires literal KEY=value lines"},
      {"TOVO_URL =https://r.example\n", {}, "unknown or duplicate credential key"},
      {"TOVO_TOKEN=\nTOVO_TOKEN=\n", {}, "unknown or duplicate credential key"},
      {"TOVO_URL=\"https://r.example\"\n", {}, kLiteral},
      {"TOVO_URL=https://r.example\r\nTOVO_TOKEN=a\rb\r\n", {}, kLiteral},
      {"TOVO_TOKEN=no-prefix\n", {}, "invalid Tovo token format"},
      {"TOVO_TOKEN=" + token + "\nTOVO_URL=https://a.example\n",
       {{"TOVO_URL", "https://b.example"}},
       "registry override requires an explicit token override"},
      // The credentials file is read before the values are checked.
      {"TOVO_URL='x'\n", {}, kLiteral},
      // The override is what the origin rules see.
      {"TOVO_URL=http://r.example\n",
       {},
       "registry must be an HTTPS origin or loopback HTTP, without credentials"},
      {"",
       {{"TOVO_URL", "ftp://r.example"}},
       "registry must be an HTTPS origin or loopback HTTP, without credentials"},
      {"TOVO_URL=http://localhost:9\n", {}, "unknown command; use help"},
      {"TOVO_TOKEN=" + token + "\nTOVO_URL=https://a.example\n",
       {{"TOVO_URL", "https://b.example"}, {"TOVO_TOKEN", ""}},
       "unknown command; use help"},
  };
  for (const auto& c : cases) {
    // Only the 'x' case gets mode Manual, and the credential message must win over the message
    // that mode gives.
    Put(config, c.file.find("'x'") != std::string::npos ? ConfigJson("Manual") : ConfigJson());
    Put(credentials, c.file);
    Env env = HomeEnv();
    // insert never overwrites, and no extra repeats HOME.
    env.insert(c.extra.begin(), c.extra.end());
    ExpectFailure({"bogus"}, env, c.message);
  }

  Put(config, ConfigJson());
  // An empty credentials file is refused for a group or other read bit, just as the configuration
  // is.
  for (int mode : {0644, 0640}) {
    Put(credentials, "", mode);
    ExpectFailure({"bogus"}, HomeEnv(),
                  "local configuration and candidates must be private (chmod 600)");
  }
  fs::remove(credentials);
  Put(dir + "/real.env", "");
  fs::create_symlink(dir + "/real.env", credentials);
  // A link is refused here just as it is for the configuration.
  ExpectFailure({"bogus"}, HomeEnv(), "expected bounded regular file");
}

// A configuration directory so deep that the configuration file is reachable but
// the credentials file beside it has a name too long for the system.
TEST_F(AgentStartup, CredentialFileUnavailable) {
  std::string deep = tmp.path();
  // "/production.env" is 15 characters, so with a PATH_MAX of 4096 the target is 4082.
  const std::size_t target = PATH_MAX - std::string("/production.env").size() + 1;
  while (deep.size() < target) {
    // Components stay at or under 200 characters, and room leaves one character for the slash, so
    // the last step ends exactly on the target.
    const std::size_t room = target - deep.size() - 1;
    deep += "/" + std::string(std::min<std::size_t>(room, 200), 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0) << deep.size();
  }
  const std::string short_config = deep + "/c";
  // Here deep + "/c" is 4084 characters, while the credentials path would be 4097.
  ASSERT_LT(short_config.size(), static_cast<std::size_t>(PATH_MAX));
  Put(short_config, ConfigJson());
  ExpectFailure({"bogus"}, {{"TOVO_AGENT_CONFIG", short_config}}, "credential file unavailable");
}

// The queue exists before each run, so it must stay exactly as prepared. Links and a plain file
// are neither followed nor replaced. Mode 0750 is refused, while owner-only 0500 passes.
TEST_F(AgentStartup, QueueMessages) {
  struct Case {
    std::function<void()> prepare;
    std::string message;
  };
  const Case cases[] = {
      {[&] { fs::create_symlink(dir + "/nowhere", queue); }, "cannot create private queue"},
      {[&] {
         fs::create_directory(dir + "/real");
         fs::create_symlink(dir + "/real", queue);
       },
       "queue must be a private directory"},
      {[&] { Put(queue, ""); }, "queue must be a private directory"},
      {[&] {
         fs::create_directory(queue);
         chmod(queue.c_str(), 0750);
       },
       "queue must have mode 700"},
      {[&] {
         fs::create_directory(queue);
         chmod(queue.c_str(), 0500);
       },
       "unknown command; use help"},
  };
  for (const auto& c : cases) {
    c.prepare();
    ExpectFailure({"bogus"}, HomeEnv(), c.message);
    // chmod follows a link to real when there is one. remove_all removes the link and then real on
    // its own.
    chmod(queue.c_str(), 0700);
    fs::remove_all(queue);
    fs::remove_all(dir + "/real");
  }
}

// The queue examined without following a link fails (a preloaded library makes
// that one lstat fail, as a failing disk or a racing process could).
TEST_F(AgentStartup, QueueUnavailable) {
  Env env = HomeEnv();
  env["LD_PRELOAD"] = TOVO_PRELOAD_DIR "/liblstat_fault.so";
  // Lets a sanitizer build start with the library preloaded ahead of the ASan runtime.
  env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
  env["TOVO_FAIL_LSTAT"] = queue;
  ExpectFailure({"bogus"}, env, "queue unavailable");
  // The same run without the fault passes the queue checks.
  env.erase("TOVO_FAIL_LSTAT");
  // The library stays loaded, so only the variable changes the outcome.
  ExpectFailure({"bogus"}, env, "unknown command; use help");
}

// Faults that the owner's permission bits cause, run as an unprivileged user
// (through setpriv when the tests run as root).
TEST_F(AgentStartup, PermissionFaults) {
  std::vector<std::string> prefix;
  std::string program = TOVO_AGENT_BIN;
  // Root ignores permission bits, so the agent runs as uid and gid 65534 with no groups, and the
  // files are given to that user.
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv unavailable";
    program = "/usr/bin/setpriv";
    prefix = {"--reuid=65534", "--regid=65534", "--clear-groups", TOVO_AGENT_BIN};
    for (const auto& p : {tmp.path(), home, home + "/.config", dir, config}) {
      ASSERT_EQ(lchown(p.c_str(), 65534, 65534), 0);
    }
    chmod(tmp.path().c_str(), 0755);
  }
  // A configuration directory that cannot be written: no queue can be made there.
  chmod(dir.c_str(), 0500);
  ExpectFailure({"bogus"}, HomeEnv(), "cannot create private queue", program, prefix);
  // A configuration file the user may not read.
  chmod(dir.c_str(), 0700);
  // Mode 0200 has no group or other bits, so the privacy check passes and the read fails.
  chmod(config.c_str(), 0200);
  ExpectFailure({"bogus"}, HomeEnv(), "cannot read local file", program, prefix);
  // A directory the user may not search.
  chmod(config.c_str(), 0600);
  // Without the search bit the file cannot be examined, and the message is the same as for a
  // missing file.
  chmod(dir.c_str(), 0600);
  ExpectFailure({"bogus"}, HomeEnv(), "local file unavailable", program, prefix);
  chmod(dir.c_str(), 0700);
}

}  // namespace

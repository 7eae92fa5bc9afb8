/*
 * Exercises the configuration load piece by piece: the strict decoder on raw text, the origin rule
 * on single strings, and Load against a scratch directory. That directory holds config.json,
 * production.env and the queue directory. LoadTest points TOVO_AGENT_CONFIG at the scratch file,
 * so each case rewrites the file and reruns the full load, comparing only the message or "ok".
 */
#include "companion/core/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_dir.h"

namespace companion::core {
namespace {

namespace fs = std::filesystem;
using Vars = std::map<std::string, std::string, std::less<>>;

constexpr const char* kGood =
    R"({"mode":"manual","registry":"https://r.example","tovo_bin":"/usr/bin/tovo",)"
    R"("private_terms":["acme"],"documentation_hosts":["docs.example"]})";

TEST(DecodeConfig, StrictObject) {
  const std::string members =
      R"("registry":"https://r.example","tovo_bin":"/t","private_terms":["p"],"documentation_hosts":["d"])";
  struct Case {
    std::string text;
    bool ok;
  };
  // The fourth case passes with values that Load would refuse, because the decoder checks only
  // shape and types and leaves the value rules to Load. The refusals cover an extra member, a
  // repeated member, a missing one, wrong types, a non-object and trailing bytes.
  const Case cases[] = {
      {kGood, true},
      {" \t\r\n" + std::string(kGood) + "\n\n  ", true},
      {R"({"mode":"hook",)" + members + "}", true},
      {R"({"mode":"x","private_terms":[],"documentation_hosts":[],"tovo_bin":"","registry":""})",
       true},
      {R"({"mode":"manual",)" + members + R"(,"extra":1})", false},
      {R"({"mode":"manual","mode":"manual",)" + members + "}", false},
      {"{" + members + "}", false},
      {R"({"mode":null,)" + members + "}", false},
      {R"({"mode":1,)" + members + "}", false},
      {R"({"mode":"manual","registry":"https://r","tovo_bin":"/t","private_terms":["p",1],"documentation_hosts":["d"]})",
       false},
      {R"({"mode":"manual","registry":"https://r","tovo_bin":"/t","private_terms":"p","documentation_hosts":["d"]})",
       false},
      {"[" + std::string(kGood) + "]", false},
      {std::string(kGood) + "x", false},
      {std::string(kGood) + "{}", false},
      {"\xef\xbb\xbf" + std::string(kGood), false},
      {"", false},
  };
  // Every refusal shares one message, so these cases show only that some rule refused, not which
  // one.
  for (const auto& c : cases) {
    auto got = DecodeConfig(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.text;
    if (!got) {
      EXPECT_EQ(got.error().text, "invalid companion configuration");
    }
  }
  // The decoded members keep their text exactly as written.
  auto c = DecodeConfig(kGood);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->mode, "manual");
  EXPECT_EQ(c->registry, "https://r.example");
  EXPECT_EQ(c->tovo_bin, "/usr/bin/tovo");
  EXPECT_EQ(c->private_terms, std::vector<std::string>{"acme"});
  EXPECT_EQ(c->documentation_hosts, std::vector<std::string>{"docs.example"});
}

TEST(CheckOrigin, Rules) {
  const char* kBad = "registry must be an HTTPS origin or loopback HTTP, without credentials";
  struct Case {
    const char* registry;
    const char* message;  // nullptr: accepted
  };
  // Accepted forms include a trailing slash, an explicit port and upper case. The refused ones
  // cover each condition CheckOrigin tests: the scheme, the loopback host, a user name, a
  // password, an empty query or fragment, and any path other than a single slash.
  const Case cases[] = {
      {"https://r.example", nullptr},
      {"https://r.example/", nullptr},
      {"https://r.example:8443", nullptr},
      {"HTTPS://R.EXAMPLE", nullptr},
      {"http://localhost", nullptr},
      {"http://localhost:8080/", nullptr},
      {"http://LOCALHOST:8080", nullptr},
      {"http://127.0.0.1:8080", nullptr},
      {"http://127.1", nullptr},  // the parser writes it 127.0.0.1
      {"http://[::1]:8080/", nullptr},
      {"http://[0:0::1]", nullptr},
      {"http://r.example", kBad},
      {"http://localhost.example", kBad},
      {"http://127.0.0.2", kBad},
      {"ftp://r.example", kBad},
      {"https://user@r.example", kBad},
      {"https://:pw@r.example", kBad},
      {"https://r.example?", kBad},
      {"https://r.example/?a=1", kBad},
      {"https://r.example#", kBad},
      {"https://r.example/api", kBad},
      {"https://r.example//", kBad},
      {"mailto:x@r.example", kBad},
      {"not a url", "invalid registry origin"},
      {"", "invalid registry origin"},
      {"https://", "invalid registry origin"},
      {"http://[::1", "invalid registry origin"},
  };
  for (const auto& c : cases) {
    auto got = CheckOrigin(c.registry);
    if (!c.message) {
      // The streamed message is built only when the expectation fails, so got.error() is read only
      // when got holds an error.
      EXPECT_TRUE(got) << c.registry << ": " << got.error().text;
    } else {
      ASSERT_FALSE(got) << c.registry;
      EXPECT_EQ(got.error().text, c.message) << c.registry;
    }
  }
}

class LoadTest : public testing_support::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    config_ = dir_ + "/config.json";
  }

  // The old file is removed first so that the new text starts a fresh file; the default mode 0600
  // is the one the private-file read accepts.
  void Write(const std::string& name, const std::string& text, mode_t mode = 0600) {
    const std::string p = dir_ + "/" + name;
    fs::remove(p);
    std::ofstream(p, std::ios::binary) << text;
    chmod(p.c_str(), mode);
  }
  // A TOVO_AGENT_CONFIG passed in by the caller wins, because emplace does not replace an existing
  // key.
  base::Result<App> RunLoad(Vars vars = {}) {
    vars.emplace("TOVO_AGENT_CONFIG", config_);
    return Load(TableEnv(std::move(vars)));
  }
  std::string Message(Vars vars = {}) {
    auto app = RunLoad(std::move(vars));
    return app ? "ok" : app.error().text;
  }

  std::string config_;
};

// Splices the variable members into a config.json text unquoted for terms and hosts, so callers
// pass those as JSON arrays.
std::string ConfigWith(const std::string& mode, const std::string& registry,
                       const std::string& terms, const std::string& hosts,
                       const std::string& bin = "/usr/bin/tovo") {
  return R"({"mode":")" + mode + R"(","registry":")" + registry + R"(","tovo_bin":")" + bin +
         R"(","private_terms":)" + terms + R"(,"documentation_hosts":)" + hosts + "}";
}

TEST_F(LoadTest, BuildsTheApp) {
  Write("config.json", kGood);
  // A TOVO_TOKEN from the environment needs no credential file and comes back as the only pair.
  auto app = RunLoad({{"TOVO_TOKEN", "owner"}});
  ASSERT_TRUE(app) << app.error().text;
  EXPECT_EQ(app->config_file, config_);
  EXPECT_EQ(app->queue, dir_ + "/tovo-agent-queue");
  EXPECT_EQ(app->config.registry, "https://r.example");
  EXPECT_EQ(app->env, (Pairs{{"TOVO_TOKEN", "owner"}}));
  // lstat confirms that the queue is a real directory with no group or other permission bits.
  struct stat st;
  ASSERT_EQ(lstat(app->queue.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0077, 0u);
  // A second load finds the queue in place.
  EXPECT_EQ(Message(), "ok");
}

TEST_F(LoadTest, ValueChecks) {
  const char* kConfigure = "configure mode, private terms and public documentation hosts";
  const char* kOrigin = "registry must be an HTTPS origin or loopback HTTP, without credentials";
  struct Case {
    std::string config;
    const char* message;
  };
  // The value rules in order: mode is case-sensitive; private terms must be a non-empty list with
  // no term blank after trimming; documentation hosts must be a non-empty list, though an empty
  // host string passes; tovo_bin must start with a slash but need not exist.
  const Case cases[] = {
      {ConfigWith("Manual", "https://r", R"(["p"])", R"(["d"])"), kConfigure},
      {ConfigWith("manual", "https://r", "[]", R"(["d"])"), kConfigure},
      {ConfigWith("manual", "https://r", R"(["p","   "])", R"(["d"])"), kConfigure},
      {ConfigWith("manual", "https://r", R"(["\u3000\u00a0"])", R"(["d"])"), kConfigure},
      {ConfigWith("manual", "https://r", R"(["p"])", "[]"), kConfigure},
      {ConfigWith("manual", "https://r", R"(["  p  "])", R"([""])"), "ok"},
      {ConfigWith("hook", "http://localhost:9", R"(["p"])", R"(["d"])"), "ok"},
      {ConfigWith("manual", "http://r", R"(["p"])", R"(["d"])"), kOrigin},
      {ConfigWith("manual", "::", R"(["p"])", R"(["d"])"), "invalid registry origin"},
      {ConfigWith("Hook", "::", R"(["p"])", R"(["d"])"), kConfigure},  // mode first
      {ConfigWith("manual", "https://r", R"(["p"])", R"(["d"])", "tovo"),
       "tovo_bin must be an absolute trusted executable path"},
      {ConfigWith("manual", "https://r", R"(["p"])", R"(["d"])", "/does/not/exist"), "ok"},
  };
  for (const auto& c : cases) {
    Write("config.json", c.config);
    EXPECT_EQ(Message(), c.message) << c.config;
  }
  // After the loop the file holds the last case, whose private terms are ["p"].
  auto app = RunLoad();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->config.private_terms, std::vector<std::string>{"p"});
}

// The checks look at trimmed terms and the parsed origin; the App keeps the texts as
// they stand in the file or the override.
TEST_F(LoadTest, KeepsValuesAsWritten) {
  // An upper-case scheme and host with an explicit default port pass the origin check yet stay as
  // typed in the App.
  Write("config.json",
        ConfigWith("manual", "HTTPS://R.Example:443", R"(["  acme\u3000", "b"])", R"([""])"));
  auto app = RunLoad();
  ASSERT_TRUE(app) << app.error().text;
  EXPECT_EQ(app->config.registry, "HTTPS://R.Example:443");
  EXPECT_EQ(app->config.private_terms, (std::vector<std::string>{"  acme\xe3\x80\x80", "b"}));
  EXPECT_EQ(app->config.documentation_hosts, std::vector<std::string>{""});

  // A TOVO_URL line in production.env replaces the registry and also appears among the credential
  // pairs.
  Write("production.env", "TOVO_URL=HTTP://LOCALHOST:7/\n");
  app = RunLoad();
  ASSERT_TRUE(app) << app.error().text;
  EXPECT_EQ(app->config.registry, "HTTP://LOCALHOST:7/");
  EXPECT_EQ(app->env, (Pairs{{"TOVO_URL", "HTTP://LOCALHOST:7/"}}));
}

TEST_F(LoadTest, CredentialsComeBeforeTheValueChecksAndOverrideTheRegistry) {
  // The mode here is invalid, yet the quoted credential value is what gets reported, which shows
  // that Credentials runs before the value checks.
  Write("config.json", ConfigWith("Manual", "https://r", R"(["p"])", R"(["d"])"));
  Write("production.env", "TOVO_URL='x'");
  EXPECT_EQ(Message(), "credential values must be literal, unquoted and contain no whitespace");

  Write("config.json", kGood);
  // An empty TOVO_TOKEN line is accepted and yields a pair with an empty value.
  Write("production.env", "TOVO_URL=http://localhost:7\nTOVO_TOKEN=");
  auto app = RunLoad();
  ASSERT_TRUE(app) << app.error().text;
  EXPECT_EQ(app->config.registry, "http://localhost:7");
  // An empty override keeps the configured registry.
  app = RunLoad({{"TOVO_URL", ""}});
  ASSERT_TRUE(app);
  EXPECT_EQ(app->config.registry, "https://r.example");
  // The empty environment TOVO_URL replaces the file's URL in the pairs, sorted after the token,
  // though it leaves the registry unchanged.
  EXPECT_EQ(app->env, (Pairs{{"TOVO_TOKEN", ""}, {"TOVO_URL", ""}}));
  // A bad override fails even with a good configured registry.
  EXPECT_EQ(Message({{"TOVO_URL", "http://r.example"}}),
            "registry must be an HTTPS origin or loopback HTTP, without credentials");
}

TEST_F(LoadTest, PathFaults) {
  // With no file written, the bounded read fails before anything is decoded.
  EXPECT_EQ(Message(), "local file unavailable");
  EXPECT_EQ(Load(TableEnv({{"TOVO_AGENT_CONFIG", ""}})).error().text,
            "TOVO_AGENT_CONFIG must be absolute");
  EXPECT_EQ(Load(TableEnv({{"TOVO_AGENT_CONFIG", "c.json"}, {"HOME", "/"}})).error().text,
            "TOVO_AGENT_CONFIG must be absolute");
  // TOVO_AGENT_HOME, when set, must be absolute as well.
  EXPECT_EQ(Load(TableEnv({{"TOVO_AGENT_HOME", "rel"}, {"HOME", "/"}})).error().text,
            "home must be absolute");
  // Without HOME or an override there is no path to build.
  EXPECT_EQ(Load(TableEnv({})).error().text, "home directory unavailable");

  Write("config.json", kGood, 0640);
  EXPECT_EQ(Message(), "local configuration and candidates must be private (chmod 600)");
  // More than 70000 bytes of white space is still valid JSON, but it exceeds the bound of the file
  // reader.
  Write("config.json", "{" + std::string(70000, ' ') + "}");
  EXPECT_EQ(Message(), "expected bounded regular file");
}

TEST_F(LoadTest, QueueDirectory) {
  Write("config.json", kGood);
  const std::string queue = dir_ + "/tovo-agent-queue";
  struct Case {
    std::function<void()> make;
    const char* message;
  };
  // Each case prepares what sits at the queue path before the load. Group or other bits refuse it,
  // an owner-only read-execute mode passes, a link to a private directory and a plain file are not
  // directories, and a dangling link makes the create fail.
  const Case cases[] = {
      {[&] {
         fs::create_directory(queue);
         chmod(queue.c_str(), 0750);
       },
       "queue must have mode 700"},
      {[&] {
         fs::create_directory(queue);
         chmod(queue.c_str(), 0701);
       },
       "queue must have mode 700"},
      {[&] {
         fs::create_directory(queue);
         chmod(queue.c_str(), 0500);
       },
       "ok"},
      {[&] {
         fs::create_directory(dir_ + "/real");
         chmod((dir_ + "/real").c_str(), 0700);
         fs::create_symlink(dir_ + "/real", queue);
       },
       "queue must be a private directory"},
      {[&] {
         std::ofstream(queue) << "x";
         chmod(queue.c_str(), 0600);
       },
       "queue must be a private directory"},
      {[&] { fs::create_symlink(dir_ + "/nowhere", queue); }, "cannot create private queue"},
  };
  for (const auto& c : cases) {
    c.make();
    EXPECT_EQ(Message(), c.message);
    // Mode 700 is restored before removal so that the next case starts with nothing at the queue
    // path.
    chmod(queue.c_str(), 0700);
    fs::remove_all(queue);
    fs::remove_all(dir_ + "/real");
  }
}

}  // namespace
}  // namespace companion::core

// tovo-agent install, run as the real program in temporary homes: the options and
// the prompt, every file written with its bytes and mode, a second run, conflicts,
// backups, write failures provoked for real and their undo, destinations changed
// behind the installer's back, and the registered server started as the hosts would.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "base/json.h"
#include "companion/install/hosts.h"
#include "support/process.h"
#include "support/small_fs.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::TempDir;
using testing_support::WriteFile;
using Env = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

const std::string kOrigin = TOVO_DEFAULT_ORIGIN;
const std::string kRequiresPairs =
    "tovo-agent: install requires --hosts codex,claude,pi|none [--home PATH]\n";
const std::string kSelect = "tovo-agent: select codex,claude,pi or none\n";
const std::string kChanged = "tovo-agent: configuration changed during installation; retry\n";
const std::string kPrompt = "Choose hosts (codex,claude,pi), or none:\n";
const std::string kInitialize = R"({"jsonrpc":"2.0","id":0,"method":"initialize"})";
const std::string kInitializeReply =
    R"({"id":0,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":"Use the tl )"
    R"(skill to anonymize locally. Never send raw code, paths or product context. Manual sharing )"
    R"(requires explicit user intent; hook mode requires prior opt-in.","protocolVersion":)"
    R"("2025-11-25","serverInfo":{"name":"tovo-agent","version":"0.1.0"}}})"
    "\n";

// The default configuration for the private term `term` and the client `client`.
std::string DefaultConfig(const std::string& term, const std::string& client) {
  return "{\n"
         "  \"documentation_hosts\": [\n"
         "    \"go.dev\",\n"
         "    \"pkg.go.dev\",\n"
         "    \"doc.rust-lang.org\",\n"
         "    \"docs.rs\",\n"
         "    \"www.postgresql.org\",\n"
         "    \"docs.python.org\"\n"
         "  ],\n"
         "  \"mode\": \"manual\",\n"
         "  \"private_terms\": [\n"
         "    \"" +
         term +
         "\"\n"
         "  ],\n"
         "  \"registry\": \"" +
         kOrigin +
         "\",\n"
         "  \"tovo_bin\": \"" +
         client +
         "\"\n"
         "}";
}

std::string Prompt(bool codex, bool claude, bool pi) {
  auto b = [](bool v) { return std::string(v ? "true" : "false"); };
  return "Detected host settings: codex=" + b(codex) + ", claude=" + b(claude) + ", pi=" + b(pi) +
         "\n" + kPrompt;
}

int Mode(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Every entry below `root`: "d700" for a directory, "l" for a link, "o600" for any
// other kind, and for a regular file its mode and bytes (the size alone past 64 KiB).
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); ++it) {
    const std::string path = it->path().string();
    char mode[8];
    std::snprintf(mode, sizeof mode, "%o", Mode(path));
    std::string d;
    if (it->is_symlink()) {
      d = "l";
    } else if (it->is_directory()) {
      d = std::string("d") + mode;
    } else if (!it->is_regular_file()) {
      d = std::string("o") + mode;  // a pipe, which the test must not open either
    } else {
      const std::string bytes = ReadFile(path);
      d = std::string("f") + mode + " " +
          (bytes.size() > 65536 ? std::to_string(bytes.size()) + " bytes" : bytes);
    }
    out[fs::relative(it->path(), root).string()] = d;
  }
  return out;
}

class Install : public ::testing::Test {
 protected:
  Install() { fs::create_directories(home); }

  // tovo-agent install with `args`, HOME set to the test's home (and `env`).
  ProcessResult Run(const Lines& args, const std::string& stdin_data = "", Env env = {},
                    const std::string& program = TOVO_AGENT_BIN) const {
    ProcessOptions o;
    o.env = std::move(env);
    o.env.emplace("HOME", home);
    o.stdin_data = stdin_data;
    Lines argv{"install"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(program, argv, o);
  }
  ProcessResult Hosts(const std::string& hosts, Env env = {}) const {
    return Run({"--hosts", hosts, "--home", home}, "", std::move(env));
  }

  // The same under /bin/sh after `setup` (a trap, a ulimit).
  ProcessResult RunUnderShell(const std::string& setup, const Lines& args) const {
    ProcessOptions o;
    o.env = {{"HOME", home}};
    Lines argv{"-c", setup + "; exec \"$@\"", "sh", TOVO_AGENT_BIN, "install"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess("/bin/sh", argv, o);
  }

  std::string Summary(const std::string& selection) const {
    return "Installed Tovo client in " + bin + ". Selected hosts: " + selection +
           ". Restart those hosts.\n"
           "Credentials: " +
           credentials +
           " (existing values preserved). Search works without a token.\n"
           "Create a Read and contribute token at " +
           kOrigin +
           "/ui/account when ready to share.\n"
           "Add project identifiers to private_terms before preparing contributions. Automatic "
           "sharing remains opt-in.\n"
           "Ensure " +
           bin + " is on PATH.\n";
  }

  std::string Skill() const { return companion::install::SkillText(companion); }
  std::string ClaudeAlone() const {
    return **companion::install::MergeClaude(std::nullopt, companion, config);
  }
  std::string CodexAlone() const {
    return **companion::install::MergeCodex(std::nullopt, companion, config);
  }

  // What a fresh installation with "--hosts none" leaves below the home.
  std::map<std::string, std::string> NoneTree() const {
    return {
        {".config", "d700"},
        {".config/tovo-agent", "d700"},
        {".config/tovo-agent/config.json", "f600 " + DefaultConfig("home", client)},
        {".config/tovo-agent/installed.json", "f600 " + companion::install::InstallationRecord()},
        {".config/tovo-agent/production.env", "f600 TOVO_URL=" + kOrigin + "\nTOVO_TOKEN=\n"},
        {".local", "d700"},
        {".local/bin", "d700"},
        {".local/bin/tovo", "f700 " + std::to_string(fs::file_size(TOVO_BIN)) + " bytes"},
        {".local/bin/tovo-agent",
         "f700 " + std::to_string(fs::file_size(TOVO_AGENT_BIN)) + " bytes"},
    };
  }

  void ExpectProgramsInstalled() const {
    EXPECT_EQ(ReadFile(client), ReadFile(TOVO_BIN));
    EXPECT_EQ(ReadFile(companion), ReadFile(TOVO_AGENT_BIN));
  }

  TempDir tmp;
  const std::string root = fs::canonical(tmp.path()).string();
  const std::string home = root + "/home";
  const std::string bin = home + "/.local/bin";
  const std::string client = bin + "/tovo";
  const std::string companion = bin + "/tovo-agent";
  const std::string config = home + "/.config/tovo-agent/config.json";
  const std::string credentials = home + "/.config/tovo-agent/production.env";
  const std::string record = home + "/.config/tovo-agent/installed.json";
  const std::string backups = home + "/.config/tovo-agent/backups";
  const std::string claude_json = home + "/.claude.json";
  const std::string codex_toml = home + "/.codex/config.toml";
  const std::string claude_skill = home + "/.claude/skills/tl/SKILL.md";
  const std::string codex_skill = home + "/.agents/skills/tl/SKILL.md";
  const std::string pi_skill = home + "/.pi/agent/skills/tl/SKILL.md";
  const std::string pi_extension = home + "/.pi/agent/extensions/tovo.ts";
};

TEST_F(Install, FreshHomeGetsEveryFileWithItsBytesAndMode) {
  auto r = Hosts("codex,claude,pi");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Summary("codex,claude,pi"));
  auto want = NoneTree();
  const std::string skill = "f600 " + Skill();
  want.insert({
      {".agents", "d700"},
      {".agents/skills", "d700"},
      {".agents/skills/tl", "d700"},
      {".agents/skills/tl/SKILL.md", skill},
      {".codex", "d700"},
      {".codex/config.toml", "f600 " + CodexAlone()},
      {".claude", "d700"},
      {".claude/skills", "d700"},
      {".claude/skills/tl", "d700"},
      {".claude/skills/tl/SKILL.md", skill},
      {".claude.json", "f600 " + ClaudeAlone()},
      {".pi", "d700"},
      {".pi/agent", "d700"},
      {".pi/agent/skills", "d700"},
      {".pi/agent/skills/tl", "d700"},
      {".pi/agent/skills/tl/SKILL.md", skill},
      {".pi/agent/extensions", "d700"},
      {".pi/agent/extensions/tovo.ts", "f600 " + std::string(companion::install::PiExtension())},
  });
  EXPECT_EQ(Tree(home), want);
  ExpectProgramsInstalled();
  EXPECT_NE(Skill().find("`" + companion + "`"), std::string::npos);
}

TEST_F(Install, SecondRunPlansNothingAndPrintsTheSummaryAgain) {
  ASSERT_EQ(Hosts("codex,claude,pi").status, 0);
  const auto before = Tree(home);
  struct stat first;
  ASSERT_EQ(::stat(companion.c_str(), &first), 0);
  auto r = Hosts("codex,claude,pi");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Summary("codex,claude,pi"));
  EXPECT_EQ(Tree(home), before);  // no backup directory either
  struct stat second;
  ASSERT_EQ(::stat(companion.c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino);  // not written again

  // The installed companion installs from its own directory: both programs equal
  // their destinations, so again nothing is planned.
  r = Run({"--hosts", "none", "--home", home}, "", {}, companion);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Summary("none"));
  EXPECT_EQ(Tree(home), before);
}

TEST_F(Install, NoneAndRepeatedHosts) {
  auto r = Hosts("none");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Summary("none"));
  EXPECT_EQ(Tree(home), NoneTree());
  ExpectProgramsInstalled();

  // A host named twice plans the same files twice with the same bytes.
  fs::remove_all(home);
  ASSERT_EQ(Hosts("codex").status, 0);
  const auto once = Tree(home);
  fs::remove_all(home);
  r = Hosts("codex,codex");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Summary("codex,codex"));
  EXPECT_EQ(Tree(home), once);
}

TEST_F(Install, PromptReportsHostDirectoriesAndReadsOneLine) {
  struct Case {
    const char* name;
    std::vector<std::string> dirs;  // created in the home first
    std::string input;
    std::string prompt;
    std::string err;  // after the prompt
    std::vector<std::string> installed;
    std::string selection;
  };
  const Case cases[] = {
      {"codex typed", {".codex"}, "codex\n", Prompt(true, false, false), "", {codex_toml}, "codex"},
      {"spaces around",
       {".claude", ".pi"},
       " \t claude,pi \r\n",
       Prompt(false, true, true),
       "",
       {claude_json, pi_extension},
       "claude,pi"},
      {"one line only", {}, "pi\ncodex\n", Prompt(false, false, false), "", {pi_extension}, "pi"},
      {"end of input", {}, "", Prompt(false, false, false), kSelect, {}, ""},
      {"unfinished line", {}, "none", Prompt(false, false, false), "", {}, "none"},
      {"not UTF-8",
       {},
       "codex\xff\n",
       Prompt(false, false, false),
       "tovo-agent: host selection unavailable\n",
       {},
       ""},
      {"space after comma", {}, "codex, claude\n", Prompt(false, false, false), kSelect, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home);
    fs::create_directories(home);
    for (const std::string& d : c.dirs) fs::create_directories(home + "/" + d);
    auto r = Run({"--home", home}, c.input);
    EXPECT_EQ(r.err, c.prompt + c.err);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(r.out, c.err.empty() ? Summary(c.selection) : "");
    for (const std::string& f : c.installed) EXPECT_TRUE(fs::exists(f)) << f;
    EXPECT_EQ(fs::exists(config), c.err.empty());
  }
}

TEST_F(Install, UnreadableInputAtThePrompt) {
  // Standard input is a directory, which cannot be read.
  auto r = RunUnderShell("exec < /", {"--home", home});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, Prompt(false, false, false) + "tovo-agent: host selection unavailable\n");
  EXPECT_TRUE(fs::is_empty(home));
}

TEST_F(Install, PromptCountsAnyKindOfFileFollowingLinks) {
  fs::create_directories(root + "/elsewhere");
  fs::create_directory_symlink(root + "/elsewhere", home + "/.codex");
  fs::create_symlink(root + "/nowhere", home + "/.claude");
  WriteFile(home + "/.pi", "");
  auto r = Run({"--home", home}, "none\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, Prompt(true, false, true));
}

TEST_F(Install, BadOptionsAndSelectionsWriteNothing) {
  struct Case {
    Lines args;
    std::string err;
  };
  const Case cases[] = {
      {{"--hosts"}, kRequiresPairs},
      {{"--hosts", "codex", "--home"}, kRequiresPairs},
      {{"--hosts=codex"}, kRequiresPairs},
      {{"--home", "x", "--hosts=codex"}, kRequiresPairs},
      {{"--host", "codex"}, "tovo-agent: unknown install option\n"},
      {{"--hosts", "codex", "--HOME", "/tmp"}, "tovo-agent: unknown install option\n"},
      {{"--hosts", "none", "--home", "relative/home"},
       "tovo-agent: install home must be an absolute path without parent traversal\n"},
      {{"--hosts", "none", "--home", home + "/a/../b"},
       "tovo-agent: install home must be an absolute path without parent traversal\n"},
      {{"--hosts", "none", "--home", ""},
       "tovo-agent: install home must be an absolute path without parent traversal\n"},
      {{"--home", home, "--hosts", "codex, claude"}, kSelect},
      {{"--home", home, "--hosts", ""}, kSelect},
      {{"--home", home, "--hosts", "codex,"}, kSelect},
      {{"--home", home, "--hosts", ",codex"}, kSelect},
      {{"--home", home, "--hosts", "none,codex"}, kSelect},
      {{"--home", home, "--hosts", "none,none"}, kSelect},
      {{"--home", home, "--hosts", "Codex"}, kSelect},
      {{"--home", home, "--hosts", " codex"}, kSelect},
      // The last value of a name counts.
      {{"--hosts", "codex", "--home", home, "--hosts", "bogus"}, kSelect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(fs::is_empty(home));
    EXPECT_FALSE(fs::exists(home + "/b"));
  }
}

TEST_F(Install, HomeComesFromTheEnvironmentFirst) {
  const std::string valid_args[] = {"--hosts", "none", "--home", home};
  struct Case {
    Env env;
    std::string err;
  };
  const Case cases[] = {
      {{}, "tovo-agent: home directory unavailable\n"},
      {{{"TOVO_AGENT_HOME", "relative"}}, "tovo-agent: home must be absolute\n"},
      {{{"TOVO_AGENT_HOME", ""}, {"HOME", home}}, "tovo-agent: home must be absolute\n"},
      {{{"HOME", "relative"}}, "tovo-agent: home must be absolute\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    ProcessOptions o;
    o.env = c.env;
    Lines argv{"install"};
    argv.insert(argv.end(), std::begin(valid_args), std::end(valid_args));
    auto r = RunProcess(TOVO_AGENT_BIN, argv, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(fs::is_empty(home));
  }

  // Without "--home" the companion's home is the installation home; the
  // configuration path of the environment plays no part.
  const std::string other = root + "/other";
  auto r = Run({"--hosts", "none"}, "",
               {{"TOVO_AGENT_HOME", home}, {"TOVO_AGENT_CONFIG", other + "/config.json"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Tree(home), NoneTree());
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(Install, MissingHomeIsCreatedUnderItsCanonicalForm) {
  fs::create_directories(root + "/real");
  fs::create_directory_symlink(root + "/real", root + "/link");
  // Created with mode 0700 even though the selection is refused.
  auto r = Run({"--hosts", "bogus", "--home", root + "/link/./a//b"});
  EXPECT_EQ(r.err, kSelect);
  EXPECT_EQ(Mode(root + "/real/a"), 0700);
  EXPECT_EQ(Mode(root + "/real/a/b"), 0700);
  EXPECT_TRUE(fs::is_empty(root + "/real/a/b"));

  // Paths are built on the canonical home; the private term is its last component.
  r = Run({"--hosts", "none", "--home", root + "/link/a/b"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(root + "/real/a/b/.config/tovo-agent/config.json"),
            DefaultConfig("b", root + "/real/a/b/.local/bin/tovo"));
  EXPECT_NE(r.out.find("Installed Tovo client in " + root + "/real/a/b/.local/bin. "),
            std::string::npos);
}

TEST_F(Install, PrivateTermOfUnusualHomes) {
  struct Case {
    std::string last;
    std::string term;
  };
  const Case cases[] = {
      {"   ", "private-user"},
      {"\xe2\x80\x83", "private-user"},  // an em space only
      {" work ", " work "},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    const std::string h = root + "/" + c.last;
    auto r = Run({"--hosts", "none", "--home", h});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(h + "/.config/tovo-agent/config.json"),
              DefaultConfig(c.term, h + "/.local/bin/tovo"));
  }
  // A home that is not UTF-8 has a client path that cannot be written as JSON.
  const std::string bad = root + "/x\xff";
  auto r = Run({"--hosts", "none", "--home", bad});
  EXPECT_EQ(r.err, "tovo-agent: invalid executable path\n");
  EXPECT_TRUE(fs::is_empty(bad));
}

TEST_F(Install, ExistingConfigurationAndCredentialsAreKept) {
  fs::create_directories(home + "/.config/tovo-agent");
  WriteFile(config, "not even JSON", 0644);
  WriteFile(credentials, "TOVO_TOKEN=secret\n", 0640);
  auto r = Hosts("none");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Summary("none"));
  EXPECT_EQ(ReadFile(config), "not even JSON");
  EXPECT_EQ(Mode(config), 0644);
  EXPECT_EQ(ReadFile(credentials), "TOVO_TOKEN=secret\n");
  EXPECT_EQ(Mode(credentials), 0640);
  EXPECT_FALSE(fs::exists(backups));
}

TEST_F(Install, DestinationSizeLimit) {
  fs::create_directories(home + "/.config/tovo-agent");
  for (std::uintmax_t size : {134217728u, 134217729u}) {
    SCOPED_TRACE(size);
    WriteFile(config, "", 0600);
    fs::resize_file(config, size);
    auto r = Hosts("none");
    if (size == 134217728u) {
      EXPECT_EQ(r.status, 0) << r.err;  // read, and kept
    } else {
      EXPECT_EQ(r.err, "tovo-agent: expected bounded regular destination file\n");
      EXPECT_FALSE(fs::exists(credentials));
    }
    EXPECT_EQ(fs::file_size(config), size);
    fs::remove_all(home + "/.local");
    fs::remove(credentials);
    fs::remove(record);
  }
}

// Refusals during planning: the message, and no file written, not even those
// planned before the refusal.
TEST_F(Install, RefusalsDuringPlanningWriteNothing) {
  struct Case {
    const char* hosts;
    std::function<void()> setup;
    std::string err;
  };
  const std::string outside = root + "/outside";
  const Case cases[] = {
      {"claude",
       [&] {
         WriteFile(outside, "{}");
         fs::create_symlink(outside, claude_json);
       },
       "refusing symlink destination: " + claude_json},
      {"claude",
       [&] {
         fs::create_directories(outside + "-dir");
         fs::create_directory_symlink(outside + "-dir", home + "/.claude");
       },
       "refusing symlink destination: " + home + "/.claude"},
      {"codex", [&] { fs::create_symlink(root + "/nowhere", home + "/.codex"); },
       "refusing symlink destination: " + home + "/.codex"},
      {"codex", [&] { WriteFile(home + "/.codex", "a file"); }, "cannot inspect install path"},
      {"claude", [&] { fs::create_directories(claude_json); },
       "expected bounded regular destination file"},
      {"pi",
       [&] {
         fs::create_directories(fs::path(pi_extension).parent_path());
         ::mkfifo(pi_extension.c_str(), 0600);
       },
       "expected bounded regular destination file"},
      {"claude",
       [&] {
         fs::create_directories(fs::path(claude_skill).parent_path());
         WriteFile(claude_skill, "my own skill");
       },
       "existing file conflicts; left unchanged: " + claude_skill},
      {"codex,pi",
       [&] {
         fs::create_directories(fs::path(pi_extension).parent_path());
         WriteFile(pi_extension, "// mine\n");
       },
       "existing file conflicts; left unchanged: " + pi_extension},
      {"none",
       [&] {
         fs::create_directories(bin);
         WriteFile(client, "#!/bin/sh\n", 0755);
       },
       "existing file conflicts; left unchanged: " + client},
      {"none",
       [&] {
         fs::create_directories(fs::path(record).parent_path());
         WriteFile(record, R"({"installer": "other"})");
       },
       "existing file conflicts; left unchanged: " + record},
      {"none",
       [&] {
         fs::create_directories(fs::path(record).parent_path());
         WriteFile(record, "installed");
       },
       "invalid JSON"},
      {"claude", [&] { WriteFile(claude_json, "[]"); }, "invalid Claude configuration"},
      {"codex",
       [&] {
         fs::create_directories(home + "/.codex");
         WriteFile(codex_toml, "mcp_servers = \"none\"\n");
       },
       "invalid Codex MCP table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    fs::remove_all(home);
    fs::create_directories(home);
    c.setup();
    const auto before = Tree(home);
    auto r = Hosts(c.hosts);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tovo-agent: " + c.err + "\n");
    EXPECT_EQ(Tree(home), before);
  }
  EXPECT_EQ(ReadFile(outside), "{}");
  EXPECT_TRUE(fs::is_empty(outside + "-dir"));
}

// After an installation by this installer, changed programs are replaced, and each
// replaced file is backed up under its plan position.
TEST_F(Install, ReplacedFilesAreBackedUpByPlanPosition) {
  ASSERT_EQ(Hosts("none").status, 0);
  WriteFile(client, "old client", 0755);
  WriteFile(companion, "old companion", 0700);
  const std::string claude = R"({"mcpServers": {"other": {"command": "/bin/other"}}})";
  WriteFile(claude_json, claude, 0644);
  // Plan: 0 the Claude skill (new), 1 .claude.json (replaced), 2 and 3 the Pi skill
  // and extension (new), 4 and 5 the programs (replaced).
  auto r = Hosts("claude,pi");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Summary("claude,pi"));
  ExpectProgramsInstalled();
  EXPECT_EQ(Mode(claude_json), 0600);
  auto merged = base::json::Read(ReadFile(claude_json));
  ASSERT_TRUE(merged);
  EXPECT_TRUE(merged->find("mcpServers")->find("other"));
  EXPECT_TRUE(merged->find("mcpServers")->find("tovo"));

  ASSERT_EQ(Mode(backups), 0700);
  std::vector<fs::path> runs(fs::directory_iterator(backups), fs::directory_iterator{});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(std::regex_match(runs[0].filename().string(), std::regex("[0-9]+-[0-9]+")))
      << runs[0];
  EXPECT_EQ(Mode(runs[0]), 0700);
  EXPECT_EQ(Tree(runs[0]), (std::map<std::string, std::string>{
                               {"1", "f600 " + claude},
                               {"4", "f600 old client"},
                               {"5", "f600 old companion"},
                           }));
}

TEST_F(Install, CompanionIsCopiedFromTheRunningExecutable) {
  const std::string release = root + "/release";
  fs::create_directories(release);
  fs::copy_file(TOVO_AGENT_BIN, release + "/renamed-agent");
  auto r = Run({"--hosts", "none", "--home", home}, "", {}, release + "/renamed-agent");
  EXPECT_EQ(r.err, "tovo-agent: release must contain sibling tovo and tovo-agent executables\n");
  EXPECT_TRUE(fs::is_empty(home));

  // A pipe in place of the client neither stalls the installer nor counts.
  ASSERT_EQ(::mkfifo((release + "/tovo").c_str(), 0700), 0);
  r = Run({"--hosts", "none", "--home", home}, "", {}, release + "/renamed-agent");
  EXPECT_EQ(r.err, "tovo-agent: release must contain sibling tovo and tovo-agent executables\n");
  EXPECT_TRUE(fs::is_empty(home));

  fs::remove(release + "/tovo");
  fs::copy_file(TOVO_BIN, release + "/tovo");
  r = Run({"--hosts", "none", "--home", home}, "", {}, release + "/renamed-agent");
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectProgramsInstalled();
}

// A write that fails half-way, provoked for real by a file-size limit on the copy
// of the client: every change already made is undone, last first.
TEST_F(Install, FailedWriteIsUndone) {
  const std::string claude = "{\"mcpServers\": {}, \"theme\": \"dark\"}\n";
  WriteFile(claude_json, claude, 0644);
  // Plan: 0 config.json, 1 production.env, 2 the Claude skill, 3 .claude.json
  // (replaced), 4 the client, which is larger than the limit of 512 KiB.
  ASSERT_GT(fs::file_size(TOVO_BIN), 524288u);
  auto r = RunUnderShell("trap '' XFSZ; ulimit -f 1024", {"--hosts", "claude", "--home", home});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tovo-agent: cannot save private artifact\n");
  auto after = Tree(home);
  // Restored, now with mode 0600.
  EXPECT_EQ(after[".claude.json"], "f600 " + claude);
  for (const char* gone : {".config/tovo-agent/config.json", ".config/tovo-agent/production.env",
                           ".claude/skills/tl/SKILL.md", ".local/bin/tovo"}) {
    EXPECT_EQ(after.count(gone), 0u) << gone;
  }
  // The backup stays, and so do the directories made on the way; the temporary
  // file of the failed write does not.
  std::vector<fs::path> runs(fs::directory_iterator(backups), fs::directory_iterator{});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(Tree(runs[0]), (std::map<std::string, std::string>{{"3", "f600 " + claude}}));
  EXPECT_EQ(after[".claude/skills/tl"], "d700");
  EXPECT_TRUE(fs::is_empty(bin));
}

// A full file system under the programs' directory: the partial copy of the second
// program is removed before the failure is reported, so the space is free again, and
// the run succeeds once the file system is large enough.
TEST_F(Install, FullDiskLeavesNoPartialProgram) {
  fs::create_directories(bin);
  const std::size_t page = 4096;
  const std::size_t client_size = fs::file_size(TOVO_BIN);
  const std::size_t companion_size = fs::file_size(TOVO_AGENT_BIN);
  auto pages = [&](std::size_t bytes) { return (bytes + page - 1) / page * page; };
  // Room for the first program and half of the second.
  testing_support::SmallFs small(bin, pages(client_size) + pages(companion_size / 2));
  if (!small.mounted()) GTEST_SKIP() << "needs a tmpfs mount (root)";
  const std::size_t room = small.Available();
  auto r = Hosts("none");
  EXPECT_EQ(r.err, "tovo-agent: cannot save private artifact\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::is_empty(bin));
  EXPECT_EQ(small.Available(), room);

  ASSERT_TRUE(small.Resize(pages(client_size) + pages(companion_size) + 16 * page));
  r = Hosts("none");
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectProgramsInstalled();
  std::vector<fs::path> left(fs::directory_iterator(bin), fs::directory_iterator{});
  EXPECT_EQ(left.size(), 2u);
}

// A backup that cannot be written undoes the changes before it.
TEST_F(Install, FailedBackupIsUndone) {
  fs::create_directories(home + "/.config/tovo-agent");
  WriteFile(backups, "not a directory");
  const std::string claude = "{\"mcpServers\": {}}";
  WriteFile(claude_json, claude, 0644);
  const auto before = Tree(home);
  auto r = Hosts("claude");
  EXPECT_EQ(r.err, "tovo-agent: cannot inspect install path\n");
  auto after = Tree(home);
  // The skill's directories stay; no file of the run does.
  EXPECT_EQ(after.erase(".claude"), 1u);
  EXPECT_EQ(after.erase(".claude/skills"), 1u);
  EXPECT_EQ(after.erase(".claude/skills/tl"), 1u);
  EXPECT_EQ(after, before);
}

// Failures that permission bits cause, for a user to whom they apply.
TEST_F(Install, PermissionFailuresAsAnUnprivilegedUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv unavailable";
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  // A copy of the release that the other user can read wherever the build lies.
  const std::string release = root + "/release";
  fs::create_directories(release);
  const fs::path built(TOVO_AGENT_BIN);
  fs::copy_file(built, release + "/tovo-agent");
  fs::copy_file(built.parent_path() / "tovo", release + "/tovo");
  for (const char* name : {"/tovo-agent", "/tovo"}) {
    ASSERT_EQ(::chmod((release + name).c_str(), 0755), 0);
  }
  ASSERT_EQ(::chmod(release.c_str(), 0755), 0);
  auto as_nobody = [&](const std::string& h) {
    ProcessOptions o;
    o.env = {{"HOME", h}};
    return RunProcess("/usr/bin/setpriv",
                      {"--reuid=65534", "--regid=65534", "--clear-groups", release + "/tovo-agent",
                       "install", "--hosts", "claude", "--home", h},
                      o);
  };
  auto own = [](const std::string& path) { ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0); };
  ASSERT_EQ(::chmod(home.c_str(), 0755), 0);

  // The home cannot be made.
  auto r = as_nobody(home + "/new");
  EXPECT_EQ(r.err, "tovo-agent: cannot create installation directory\n");

  // A destination that cannot be read.
  own(home);
  WriteFile(claude_json, "{}", 0000);
  own(claude_json);
  r = as_nobody(home);
  EXPECT_EQ(r.err, "tovo-agent: cannot read existing file\n");
  EXPECT_EQ(Tree(home), (std::map<std::string, std::string>{{".claude.json", "f0 {}"}}));

  // The temporary file of the client cannot be made: the writes before it are undone.
  ::chmod(claude_json.c_str(), 0600);
  fs::create_directories(bin);
  own(home + "/.local");
  r = as_nobody(home);
  EXPECT_EQ(r.err, "tovo-agent: cannot exclusively create private artifact\n");
  auto after = Tree(home);
  EXPECT_EQ(after[".claude.json"], "f600 {}");
  EXPECT_EQ(after.count(".config/tovo-agent/config.json"), 0u);
  EXPECT_EQ(after.count(".claude/skills/tl/SKILL.md"), 0u);
  EXPECT_TRUE(fs::is_empty(bin));
}

// A directory swapped for a link after the checks does not redirect a write: the
// first write lands in the directory that was opened, the next one is refused.
TEST_F(Install, DirectorySwappedForALinkIsNotFollowed) {
  const std::string dir = home + "/.config/tovo-agent";
  const std::string target = root + "/target";
  fs::create_directories(dir);
  fs::create_directories(target);
  auto r = Hosts("none", {{"LD_PRELOAD", TOVO_PRELOAD_DIR "/liblink_swap.so"},
                          {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                          {"TOVO_SWAP_DIR", dir},
                          {"TOVO_SWAP_TARGET", target}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tovo-agent: refusing symlink destination: " + dir + "\n");
  EXPECT_TRUE(fs::is_symlink(dir));
  EXPECT_TRUE(fs::is_empty(target));
  // The configuration went into the real directory before the swap was seen; the
  // undo does not reach it through the link either.
  EXPECT_EQ(ReadFile(dir + ".moved/config.json"), DefaultConfig("home", client));
}

// A destination that changes between planning and the recheck stops the
// installation before anything is written.
TEST_F(Install, DestinationChangedBeforeTheRecheck) {
  struct Case {
    const char* name;
    bool existed;  // .claude.json before the run
    std::string file;
    std::optional<std::string> edit;  // nullopt: removed
  };
  const Case cases[] = {
      {"altered", true, claude_json, "{\"mcpServers\": {}, \"new\": 1}"},
      {"removed", true, claude_json, std::nullopt},
      {"created", false, claude_skill, "my skill"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home);
    fs::create_directories(home + "/.claude/skills/tl");
    if (c.existed) WriteFile(claude_json, "{}", 0644);
    Env env{{"LD_PRELOAD", TOVO_PRELOAD_DIR "/libreadlink_edit.so"},
            {"ASAN_OPTIONS", "verify_asan_link_order=0"},
            {"TOVO_EDIT_FILE", c.file}};
    if (c.edit) env["TOVO_EDIT_BYTES"] = *c.edit;
    auto r = Hosts("claude", env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kChanged);
    EXPECT_EQ(r.out, "");
    auto after = Tree(home);
    if (c.edit) {
      EXPECT_EQ(after[fs::relative(c.file, home).string()], "f644 " + *c.edit);
    }
    after.erase(fs::relative(c.file, home).string());
    EXPECT_EQ(after,
              (std::map<std::string, std::string>{
                  {".claude", "d755"}, {".claude/skills", "d755"}, {".claude/skills/tl", "d755"}}));
  }
}

TEST_F(Install, ExecutableThatCannotBeFoundWritesNothing) {
  auto r = Hosts("codex", {{"LD_PRELOAD", TOVO_PRELOAD_DIR "/libreadlink_edit.so"},
                           {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                           {"TOVO_EXE_UNKNOWN", "1"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tovo-agent: installer executable unavailable\n");
  EXPECT_TRUE(fs::is_empty(home));
}

// The issue's end-to-end check: the server registered for Codex and for Claude,
// started exactly as their entries say, answers initialize.
TEST_F(Install, RegisteredServerAnswersInitialize) {
  auto r = Hosts("codex,claude");
  ASSERT_EQ(r.status, 0) << r.err;
  const char* script =
      "import json, sys, tomllib\n"
      "home = sys.argv[1]\n"
      "with open(home + '/.codex/config.toml', 'rb') as f:\n"
      "    codex = tomllib.load(f)['mcp_servers']['tovo']\n"
      "with open(home + '/.claude.json') as f:\n"
      "    claude = json.load(f)['mcpServers']['tovo']\n"
      "print(json.dumps([codex, claude]))\n";
  auto parsed = RunProcess("/usr/bin/python3", {"-c", script, home});
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  auto entries = base::json::Read(parsed.out);
  ASSERT_TRUE(entries && entries->is_array());
  ASSERT_EQ(entries->as_array().size(), 2u);
  for (const base::json::Value& entry : entries->as_array()) {
    SCOPED_TRACE(parsed.out);
    ASSERT_TRUE(entry.find("command") && entry.find("args") && entry.find("env"));
    EXPECT_EQ(entry.find("command")->as_string(), companion);
    Lines args;
    for (const auto& a : entry.find("args")->as_array()) args.push_back(a.as_string());
    EXPECT_EQ(args, Lines{"mcp"});
    ProcessOptions o;
    for (const auto& [name, value] : entry.find("env")->as_object()) {
      o.env[name] = value.as_string();
    }
    EXPECT_EQ(o.env, (Env{{"TOVO_AGENT_CONFIG", config}}));
    o.stdin_data = kInitialize + "\n";
    auto served = RunProcess(entry.find("command")->as_string(), args, o);
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(served.err, "");
    EXPECT_EQ(served.out, kInitializeReply);
  }
  EXPECT_EQ(entries->as_array()[1].find("type")->as_string(), "stdio");
}

}  // namespace

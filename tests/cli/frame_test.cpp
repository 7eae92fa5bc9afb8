// The entry, the option grammar and the dispatch of `tovo`, through the real binary.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "registry/catalogue.h"
#include "registry/registry.h"
#include "support/tovo.h"

namespace testing_support {
namespace {

// Compared byte for byte with standard output in UsageText, so any change to the binary's usage
// text must be copied here exactly, line feeds included.
const std::string kUsage =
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

TEST(Entry, UsageText) {
  // No arguments, each spelling of help, and help followed by another command and an unknown
  // option all print the usage; the words after help are not checked at all.
  const std::vector<std::vector<std::string>> calls = {
      {}, {"help"}, {"--help"}, {"-h"}, {"help", "search", "--bogus"}};
  for (const auto& args : calls) {
    // TOVO_ADDR holds a value the address check refuses (the nosuch case with TOVO_ADDR in
    // OptionErrorsInOrder fails on such a value), so a passing run shows that help is answered
    // before that check.
    auto r = RunTovo(args, {{"TOVO_ADDR", "broken"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Entry, VersionIgnoresEverythingElse) {
  for (std::string word : {"version", "--version"}) {
    // Extra words, an unknown option, a TOVO_ADDR the address check refuses and a non-HTTP
    // TOVO_URL are all ignored, so version is answered before any option or environment check.
    auto r = RunTovo({word, "--bogus", "x"}, {{"TOVO_ADDR", "broken"}, {"TOVO_URL", "ftp://x"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "tovo 0.1.0-dev\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Entry, OptionErrorsInOrder) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string message;
  };
  // Each case names the one message expected, and together they fix the order of checks: TOVO_ADDR
  // first; then the options, where an option takes the following word as its value (so a trailing
  // --help or -- has none) and an unknown option fails even after an unknown command word; then
  // the values, the origin before the time limit; the command word is looked up last. A first
  // argument starting with -- is taken as the command word.
  const Case cases[] = {
      {{"search", "--lang", "x"}, {{"TOVO_ADDR", "8080"}}, "TOVO_ADDR must be host:port"},
      {{"search", "--help"}, {}, "--help requires a value"},
      {{"search", "go", "--help", "x"}, {}, "unknown option --help"},
      {{"--json", "search", "go"}, {}, "unknown command; use tovo help"},
      {{"nosuch"}, {}, "unknown command; use tovo help"},
      {{"nosuch", "--bogus=1"}, {}, "unknown option --bogus"},
      {{"search", "--"}, {}, "-- requires a value"},
      {{"search", "--", "x"}, {}, "unknown option --"},
      {{"search", "--tokens", "0"}, {}, "--tokens must be 1..128000"},
      {{"search", "--tokens", "128001"}, {}, "--tokens must be 1..128000"},
      {{"search", "--tokens", "1e3"}, {}, "--tokens must be 1..128000"},
      {{"search", "--tokens", "12", "--tokens=x"}, {}, "--tokens must be 1..128000"},
      {{"search", "--constraints", "[1]"}, {}, "--constraints requires a JSON object"},
      {{"search", "--constraints", "3"}, {}, "--constraints requires a JSON object"},
      {{"search", "--constraints", "\"s\""}, {}, "--constraints requires a JSON object"},
      {{"search", "--constraints", "  "}, {}, "--constraints requires a JSON object"},
      {{"search", "--timeout", "10"}, {}, "invalid --timeout"},
      {{"search", "--timeout", "soon"}, {}, "invalid --timeout"},
      {{"search", "--timeout", "0s"}, {}, "timeout must be between zero and five minutes"},
      {{"search", "--timeout", "5m1s"}, {}, "timeout must be between zero and five minutes"},
      {{"search", "--timeout", "-1s"}, {}, "timeout must be between zero and five minutes"},
      {{"search", "--url", "ftp://h"},
       {},
       "TOVO_URL must be an HTTP(S) registry origin without credentials or path"},
      {{"search"},
       {{"TOVO_URL", "http://u:p@h"}},
       "TOVO_URL must be an HTTP(S) registry origin without credentials or path"},
      {{"search", "--url", "http://h/api"},
       {},
       "TOVO_URL must be an HTTP(S) registry origin without credentials or path"},
      {{"search", "--url", "http://h?x=1"},
       {},
       "TOVO_URL must be an HTTP(S) registry origin without credentials or path"},
      {{"search", "--url", "http://h#f"},
       {},
       "TOVO_URL must be an HTTP(S) registry origin without credentials or path"},
      {{"search", "--url", "http://"},
       {},
       "TOVO_URL must be an HTTP(S) registry origin without credentials or path"},
      // The origin is checked before the time limit.
      {{"search", "--url", "ftp://h", "--timeout", "0s"},
       {},
       "TOVO_URL must be an HTTP(S) registry origin without credentials or path"},
      {{"search", "--=x"}, {}, "unknown option --"},
      {{"search", "--tokens", "+-5"}, {}, "--tokens must be 1..128000"},
      {{"search", "--tokens", " 5"}, {}, "--tokens must be 1..128000"},
      {{"search", "--tokens", "99999999999999999999"}, {}, "--tokens must be 1..128000"},
      {{"search", "--constraints", "{\"a\":1,}"}, {}, "--constraints requires a JSON object"},
      {{"search", "--constraints", "truex"}, {}, "--constraints requires a JSON object"},
      {{"search", "--timeout", "1S"}, {}, "invalid --timeout"},
      {{"search", "--timeout", " 1s"}, {}, "invalid --timeout"},
      // Later checks stop the run before an unknown command word is looked at.
      {{"nosuch"}, {{"TOVO_ADDR", "x"}}, "TOVO_ADDR must be host:port"},
      {{"nosuch", "--timeout", "10"}, {}, "invalid --timeout"},
      {{"nosuch", "--url", "http://h/p"},
       {},
       "TOVO_URL must be an HTTP(S) registry origin without credentials or path"},
      {{"nosuch", "--timeout", "0s"}, {}, "timeout must be between zero and five minutes"},
      // A write command stores any name, and its own check refuses the empty one.
      {{"draft", "--", "x"}, {}, "unknown option --"},
  };
  // Tokens must be a decimal integer from 1 to 128000: 0, 128001, 1e3, a doubled sign, a leading
  // space and a 20-digit value all fail, and a bad --tokens=x fails even after a good value.
  // --constraints must parse as a JSON object, and a timeout needs a lower-case unit and must lie
  // above zero and at most 5m, so 0s, 5m1s and -1s fail.
  for (const auto& c : cases) {
    // The last argument labels a failing case; every case here has at least one argument.
    SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
    EXPECT_TOVO_FAILS(RunTovo(c.args, c.env), c.message);
  }
}

// Options that pass reach the registry in the form given; the dispatch sees the words.
TEST(Entry, OptionGrammarReachesTheRequest) {
  TestRegistry reg;
  // Every search gets an empty hit list, so a plain run prints nothing and a JSON run prints the
  // indented empty document; each case's out thus tells which output mode was chosen.
  reg.Set("GET", "/search", Reply::Data(R"({"hits":[]})"));
  struct Case {
    std::vector<std::string> args;
    std::string query;
    std::string out;
  };
  // The cases show that an option consumes the next word even when it starts with --; that free
  // words join with + into q, after the language key; that --json is on only bare or as =true, the
  // last one counting; that single-dash words are arguments; that --tokens and --timeout allow a
  // leading +; that --constraints accepts text after its first JSON value; and that an empty
  // --url= leaves TOVO_URL in force.
  const Case cases[] = {
      // --lang takes --json as its value; JSON output stays off.
      {{"search", "--lang", "--json", "go"}, "language=--json&q=go", ""},
      {{"search", "retry", "--lang", "go", "budget"}, "language=go&q=retry+budget", ""},
      {{"search", "--json=TRUE"}, "q=", ""},
      {{"search", "--json=1"}, "q=", ""},
      {{"search", "--json="}, "q=", ""},
      {{"search", "--json", "--json=false", "--json"}, "q=", "{\n  \"hits\": []\n}\n"},
      {{"search", "--json=true", "-x", "-"}, "q=-x+-", "{\n  \"hits\": []\n}\n"},
      {{"search", "--tokens", "+200", "--timeout", "5m"}, "q=", ""},
      {{"search", "--constraints", "{\"a\":1.50} trailing", "--constraints", "null"}, "q=", ""},
      {{"search", "--url=", "--force"}, "q=", ""},
      {{"search", "--tokens", "1", "--timeout", "+.5m"}, "q=", ""},
      {{"search", "--tokens", "128000", "--timeout", "1\xC2\xB5s1m"}, "q=", ""},
      // Only the first JSON value counts: null, then anything, leaves no constraints.
      {{"search", "--constraints", "nullx"}, "q=", ""},
      {{"search", "--constraints", " {} ]"}, "q=", ""},
  };
  for (const auto& c : cases) {
    // Cleared per case so the size check below counts only this run's requests.
    reg.ClearRequests();
    auto r = RunTovo(c.args, {{"TOVO_URL", reg.origin()}});
    SCOPED_TRACE(c.query);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    auto reqs = reg.requests();
    ASSERT_EQ(reqs.size(), 1u);
    // Query keys come sorted and form-encoded, as the first two cases show.
    EXPECT_EQ(reqs[0].query, c.query);
  }
}

TEST(Entry, EmptyTokenFallsBackToOwnerToken) {
  TestRegistry reg;
  reg.Set("GET", "/search", Reply::Data("{}"));
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> auth;
  };
  // An empty TOVO_TOKEN is treated as unset and the owner token is sent instead; with neither
  // variable the third case expects no authorization header at all, not an empty one.
  const Case cases[] = {
      {{{"TOVO_TOKEN", "t1"}, {"TOVO_OWNER_TOKEN", "o1"}}, "Bearer t1"},
      {{{"TOVO_TOKEN", ""}, {"TOVO_OWNER_TOKEN", "o1"}}, "Bearer o1"},
      {{}, std::nullopt},
  };
  // Copied by value so that TOVO_URL can be added to each case's environment.
  for (auto c : cases) {
    reg.ClearRequests();
    c.env["TOVO_URL"] = reg.origin();
    auto r = RunTovo({"search", "x"}, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    auto reqs = reg.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Header("authorization"), c.auth);
  }
}

// Runs tovo with its standard output on a pipe whose reader is gone and with the
// default SIGPIPE action; returns the wait status and standard error.
std::pair<int, std::string> RunIntoClosedPipe(const std::vector<std::string>& args) {
  int out[2], err[2];
  // On a pipe failure the caller gets -1, which is not an exited status, and no text.
  if (pipe(out) != 0 || pipe(err) != 0) return {-1, ""};
  // The only reader of the output pipe is closed before the spawn, so the child's first write to
  // standard output finds no reader and meets SIGPIPE or EPIPE.
  close(out[0]);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  // Only the child's copy of the error read end is closed; the parent keeps reading it.
  posix_spawn_file_actions_addclose(&fa, err[0]);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // SIGPIPE is reset to its default action in the child whatever the test runner had set, so the
  // program dies of SIGPIPE unless it handles or ignores the signal itself; the flag set below
  // makes posix_spawn apply this set.
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> all = {TOVO_BIN};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // An empty environment: version and help need no registry settings.
  char* envp[] = {nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, TOVO_BIN, &fa, &attr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The parent's write ends are closed so that read sees end of file once the child exits.
  close(out[1]);
  close(err[1]);
  std::string text;
  char buf[256];
  // Standard error is read to end of file before waiting, so a child writing much error text
  // cannot stall on a full pipe.
  for (ssize_t n; rc == 0 && (n = read(err[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  close(err[0]);
  int status = -1;
  // With a failed spawn there is no child to wait for, and -1 is returned as the status.
  if (rc == 0) waitpid(pid, &status, 0);
  return {status, text};
}

// A write to a closed standard output is the command's error: status 1, not death
// by SIGPIPE.
TEST(Entry, ClosedOutputFailsWithStatusOne) {
  // Both commands write to standard output and so must meet the closed pipe.
  for (const auto& args : std::vector<std::vector<std::string>>{{"version"}, {"help"}}) {
    auto [status, err] = RunIntoClosedPipe(args);
    // Death by a signal, SIGPIPE above all, fails here before the exit status is looked at.
    ASSERT_TRUE(WIFEXITED(status)) << args[0] << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << args[0];
    // A command reports the failed write; the usage text has no command to report it.
    EXPECT_EQ(err, args[0] == "version" ? "write /dev/stdout: output failed\n" : "") << args[0];
  }
}

// Every way a command prints fails the same way on a full device.
TEST(Entry, FailedOutputWriteIsTheCommandsError) {
  TestRegistry reg;
  // The catalogue answers resolve, context and search, so each command gets as far as printing its
  // result.
  reg.SetHandler(CatalogueHandler());
  const std::map<std::string, std::string> env = {{"TOVO_URL", reg.origin()}};
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"version"},
           {"resolve", "jitter@1"},
           {"context", "jitter@1"},
           {"context", "jitter@1", "--json"},
           {"search", "x"},
           {"search", "x", "--json"},
       }) {
    // Every write to /dev/full fails with ENOSPC, so the printing fails after the command's work
    // succeeded; plain and JSON output must report it alike.
    auto r = RunTovoInto("/dev/full", args, env);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "write /dev/stdout: output failed\n") << args[0];
  }
}

TEST(Entry, SignalCancelsTheRequest) {
  TestRegistry reg;
  Reply slow = Reply::Data("{}");
  // The reply is held back 3000 ms, long enough for the signal to land while the request is still
  // in flight.
  slow.delay_ms = 3000;
  reg.Set("GET", "/search", slow);
  // SIGINT and SIGTERM must both end the run with the same error.
  for (int sig : {SIGINT, SIGTERM}) {
    ProcessOptions o;
    o.env = {{"TOVO_URL", reg.origin()}};
    o.signal = sig;
    // Signal once the request is in flight at the registry.
    reg.ClearRequests();
    // The predicate reads reg's request list, cleared just above, so the previous signal's request
    // cannot trigger this signal early.
    o.signal_when = [&reg] { return !reg.requests().empty(); };
    // Without the cancellation the answer would arrive and the command succeed.
    EXPECT_TOVO_FAILS(RunProcess(TOVO_BIN, {"search", "x"}, o), "context canceled");
  }
}

}  // namespace
}  // namespace testing_support

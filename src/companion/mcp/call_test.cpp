/*
 * Drives Call with JSON arguments against an App whose client is a shell script. The script writes
 * its first two arguments, joined by "|", to a file named called, and prints {"ok":[1.50]}. Each
 * check compares both the compact outcome and what the script received, so a refused call is also
 * shown to have started nothing. The cases cover the byte bound and leading-dash rule on query and
 * ref, the screening of search queries alone, the digest and candidate checks of share and
 * prepare, and exact-name routing.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "companion/core/json.h"
#include "companion/mcp/tools.h"

namespace companion::mcp {
namespace {

namespace fs = std::filesystem;

// An App whose client is a stand-in that records its command and value and prints
// {"ok":[1.50]}.
class CallTest : public ::testing::Test {
 protected:
  CallTest() {
    char tmpl[] = "/tmp/mcp-call-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const std::string queue = dir_ + "/tovo-agent-queue";
    mkdir(queue.c_str(), 0700);
    const std::string client = dir_ + "/tovo";
    // Single quotes around the path keep the shell from expanding it; the script records "$1|$2"
    // before it prints its answer.
    std::ofstream(client) << "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\" > '" << dir_
                          << "/called'\necho '{\"ok\":[1.50]}'\n";
    chmod(client.c_str(), 0700);
    app_.config = {
        "manual", "https://registry.example", client, {"acme", "Ünïcode"}, {"docs.example"}};
    app_.config_file = dir_ + "/config.json";
    app_.queue = queue;
  }
  ~CallTest() override { fs::remove_all(dir_); }

  // The outcome of a call as text: the compact value, or "error: " and the message.
  std::string Outcome(std::string_view name, const std::string& arguments) {
    // Removing the record first makes Called() return "" when this call did not start the client,
    // instead of a value left over from an earlier call.
    fs::remove(dir_ + "/called");
    auto parsed = core::Parse(arguments);
    EXPECT_TRUE(parsed.has_value()) << arguments;
    auto outcome = Call(app_, name, *parsed);
    return outcome ? core::Compact(*outcome) : "error: " + outcome.error().text;
  }

  // What the stand-in was started with, or "" when it did not run.
  std::string Called() {
    std::ifstream in(dir_ + "/called");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  core::App app_;
};

const std::string kBounded = "error: bounded query/ref required";
// The script prints 1.50, and 1.5 comes back, so the outcome is the client's output parsed and
// written compactly, not passed through as raw bytes.
const std::string kOk = R"({"ok":[1.5]})";

TEST_F(CallTest, BoundedValues) {
  // 4096 bytes is the largest accepted value; the cases that append one more "q" reach 4097 and
  // are refused.
  const std::string max(4096, 'q');
  std::string euros;
  // Its 2000 characters are under the bound, but its bytes are over it, so the bound is shown to
  // count bytes.
  for (int i = 0; i < 2000; ++i) euros += "\xe2\x82\xac";
  struct Case {
    std::string name;
    std::string arguments;
    std::string outcome;
    std::string called;
  };
  // " -x" passes because only the first byte is checked. Extra members are ignored. A value under
  // the other tool's member name, or arguments that are not an object, are refused.
  const Case cases[] = {
      {"search", R"({"query":")" + max + "\"}", kOk, "search|" + max},
      {"inspect", R"({"ref":")" + max + "\"}", kOk, "inspect|" + max},
      {"search", R"({"query":")" + max + "q\"}", kBounded, ""},
      {"context", R"({"ref":")" + max + "q\"}", kBounded, ""},
      {"search", R"({"query":""})", kBounded, ""},
      {"search", R"({"query":"-x"})", kBounded, ""},
      {"inspect", R"({"ref":"--json"})", kBounded, ""},
      {"search", R"({"query":" -x"})", kOk, "search| -x"},
      {"context", R"({"ref":"rb","query":"x","extra":[1]})", kOk, "context|rb"},
      // 2000 three-byte characters are 6000 bytes.
      {"search", R"({"query":")" + euros + "\"}", kBounded, ""},
      {"search", R"({"query":5})", kBounded, ""},
      {"search", R"({"query":true})", kBounded, ""},
      {"search", R"({"query":["x"]})", kBounded, ""},
      {"search", R"({"query":null})", kBounded, ""},
      {"search", R"({"ref":"x"})", kBounded, ""},
      {"inspect", R"({"query":"x"})", kBounded, ""},
      {"search", "null", kBounded, ""},
      {"search", R"(["x"])", kBounded, ""},
      {"inspect", R"("x")", kBounded, ""},
  };
  // Each refused case must also leave the client unstarted.
  for (const Case& c : cases) {
    EXPECT_EQ(Outcome(c.name, c.arguments), c.outcome)
        << c.name << " " << c.arguments.substr(0, 40);
    EXPECT_EQ(Called(), c.called) << c.name << " " << c.arguments.substr(0, 40);
  }
}

// Queries are screened before the client starts; references are not screened.
TEST_F(CallTest, OnlyQueriesAreScreened) {
  const std::string refused =
      "error: private identifier or invalid text; generalize locally before sharing";
  EXPECT_EQ(Outcome("search", R"({"query":"the ACME way"})"), refused);
  EXPECT_EQ(Called(), "");
  // The configured term differs here in the case of its non-ASCII letters and is still refused, as
  // "the ACME way" is for the other term.
  EXPECT_EQ(Outcome("search", R"({"query":"ünïcode"})"), refused);
  EXPECT_EQ(Outcome("search", R"({"query":"a\u0000b"})"), refused);
  EXPECT_EQ(Called(), "");
  // A reference that holds a configured term reaches the client, because only search values are
  // screened.
  EXPECT_EQ(Outcome("inspect", R"({"ref":"acme/retry"})"), kOk);
  EXPECT_EQ(Called(), "inspect|acme/retry");
  // A reference holding a zero byte cannot be handed to the client.
  EXPECT_EQ(Outcome("context", R"({"ref":"a\u0000b"})"), "error: could not start trusted tovo CLI");
}

TEST_F(CallTest, ShareAndPrepareArguments) {
  EXPECT_EQ(Outcome("share", R"({"digest":5})"), "error: digest required");
  EXPECT_EQ(Outcome("share", "{}"), "error: digest required");
  EXPECT_EQ(Outcome("share", "null"), "error: digest required");
  // "ABC" fails the digest form. 64 hex characters get past it and fail on the next step, with the
  // queue directory empty.
  EXPECT_EQ(Outcome("share", R"({"digest":"ABC"})"),
            "error: share requires the exact prepared SHA-256 digest");
  EXPECT_EQ(Outcome("share", R"({"digest":")" + std::string(64, 'a') + "\"}"),
            "error: local file unavailable");
  EXPECT_EQ(Outcome("prepare", "null"), "error: candidate must be an object");
  // A recipe without client_reviewed is refused before anything is queued.
  EXPECT_EQ(Outcome("prepare", R"({"recipe":{}})"),
            "error: candidate requires only recipe and client_reviewed=true after local semantic "
            "review");
  // None of the share or prepare calls started the client.
  EXPECT_EQ(Called(), "");
}

TEST_F(CallTest, UnknownNames) {
  // Names must match byte for byte, so case changes, a trailing space, an empty name and a
  // protocol method name are all unknown.
  for (const char* name : {"", "Search", "SEARCH", "inspect ", "tools/call", "publish", "Share"}) {
    EXPECT_EQ(Outcome(name, R"({"query":"x","ref":"x","digest":"x"})"), "error: unknown tool")
        << name;
  }
  EXPECT_EQ(Called(), "");
}

}  // namespace
}  // namespace companion::mcp

/*
 * Checks MergeClaude by its output text: the pretty form of the whole merged document, "unchanged"
 * when nothing is to be written, or the error message. Every fixture is also merged and checked:
 * removing the entry must give back the original value.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "companion/core/json.h"
#include "companion/install/hosts.h"

namespace companion::install {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCompanion = "/home/u/.local/bin/tovo-agent";
constexpr std::string_view kConfig = "/home/u/.config/tovo-agent/config.json";

// The companion's entry at the indentation of a member of "mcpServers".
constexpr std::string_view kEntry =
    "    \"tovo\": {\n"
    "      \"args\": [\n"
    "        \"mcp\"\n"
    "      ],\n"
    "      \"command\": \"/home/u/.local/bin/tovo-agent\",\n"
    "      \"env\": {\n"
    "        \"TOVO_AGENT_CONFIG\": \"/home/u/.config/tovo-agent/config.json\"\n"
    "      },\n"
    "      \"type\": \"stdio\"\n"
    "    }";

// The same entry in compact form, with its members in another order; it compares equal to what
// MergeClaude would add, so merging it gives "unchanged".
constexpr std::string_view kEqual =
    R"({"mcpServers":{"tovo":{"type":"stdio","command":"/home/u/.local/bin/tovo-agent",)"
    R"("args":["mcp"],"env":{"TOVO_AGENT_CONFIG":"/home/u/.config/tovo-agent/config.json"}}}})";

// Folds the three outcomes into one string so each case compares a single value: an error as
// "error: " and its text, nullopt as "unchanged", otherwise the document.
std::string Merged(std::optional<std::string_view> existing,
                   std::string_view companion = kCompanion, std::string_view config = kConfig) {
  auto r = MergeClaude(existing, companion, config);
  if (!r) return "error: " + r.error().text;
  if (!*r) return "unchanged";
  return **r;
}

// In the mixed case, 18446744073709551616 comes back as a double, 1e2 as 100.0 and -0 as -0.0; "é"
// and "</x>" stay literal while U+001F is escaped. "A" sorts before "big" because keys are ordered
// by bytes, and of the duplicate keys the later "dup" wins.
TEST(MergeClaude, WritesTheWholeDocumentInThePrettyForm) {
  struct Case {
    std::optional<std::string> existing;
    std::string merged;
  };
  const std::string entry(kEntry);
  // An absent file, "{}" and an empty "mcpServers" wrapped in spaces and CR LF all give the same
  // bytes, since only the parsed values survive.
  const Case cases[] = {
      {std::nullopt, "{\n  \"mcpServers\": {\n" + entry + "\n  }\n}"},
      {"{}", "{\n  \"mcpServers\": {\n" + entry + "\n  }\n}"},
      {" {\"mcpServers\" : { } }\r\n", "{\n  \"mcpServers\": {\n" + entry + "\n  }\n}"},
      // Other members survive as values, in key order, numbers in the companion's forms.
      {R"({"theme":"dark","mcpServers":{"docs":{"command":"npx","args":[]}},"big":18446744073709551616,)"
       R"("n":[1.0,1e2,-0,12],"A":{},"s":"\u00e9</x>\u001f"})",
       "{\n"
       "  \"A\": {},\n"
       "  \"big\": 1.8446744073709552e19,\n"
       "  \"mcpServers\": {\n"
       "    \"docs\": {\n"
       "      \"args\": [],\n"
       "      \"command\": \"npx\"\n"
       "    },\n" +
           entry +
           "\n"
           "  },\n"
           "  \"n\": [\n"
           "    1.0,\n"
           "    100.0,\n"
           "    -0.0,\n"
           "    12\n"
           "  ],\n"
           "  \"s\": \"é</x>\\u001f\",\n"
           "  \"theme\": \"dark\"\n"
           "}"},
      {R"({"mcpServers":{"zed":{}},"dup":1,"dup":2})",
       "{\n  \"dup\": 2,\n  \"mcpServers\": {\n" + entry + ",\n    \"zed\": {}\n  }\n}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Merged(c.existing), c.merged) << c.existing.value_or("(absent)");
  }
}

TEST(MergeClaude, PathsAreJsonStrings) {
  const std::string path = "/q\"uote\\back\t/é/\x01";
  const std::string merged = Merged(std::nullopt, path, path);
  EXPECT_NE(merged.find(R"("command": "/q\"uote\\back\t/é/\u0001",)"), std::string::npos) << merged;
  EXPECT_NE(merged.find(R"("TOVO_AGENT_CONFIG": "/q\"uote\\back\t/é/\u0001")"), std::string::npos)
      << merged;
  EXPECT_EQ(Merged(merged, path, path), "unchanged");
}

// The first two cases differ from the entry only in member order or in other members; substr(1)
// drops kEqual's opening brace so that it continues the object begun with "other". Each other case
// changes the entry itself: its type, a missing or extra member, an extra env variable, the
// command, a repeated argument, or a value that is no object.
TEST(MergeClaude, ExistingEntries) {
  struct Case {
    std::string existing;
    std::string merged;
  };
  const std::string conflict = "error: existing Claude tovo registration conflicts; unchanged";
  const Case cases[] = {
      {std::string(kEqual), "unchanged"},
      {"{\"other\": [1, 2.50],\n" + std::string(kEqual).substr(1), "unchanged"},
      {R"({"mcpServers":{"tovo":{"type":"sse","command":"/home/u/.local/bin/tovo-agent",)"
       R"("args":["mcp"],"env":{"TOVO_AGENT_CONFIG":"/home/u/.config/tovo-agent/config.json"}}}})",
       conflict},
      {R"({"mcpServers":{"tovo":{"command":"/home/u/.local/bin/tovo-agent",)"
       R"("args":["mcp"],"env":{"TOVO_AGENT_CONFIG":"/home/u/.config/tovo-agent/config.json"}}}})",
       conflict},
      {R"({"mcpServers":{"tovo":{"type":"stdio","command":"/home/u/.local/bin/tovo-agent","timeout":1,)"
       R"("args":["mcp"],"env":{"TOVO_AGENT_CONFIG":"/home/u/.config/tovo-agent/config.json"}}}})",
       conflict},
      {R"({"mcpServers":{"tovo":{"type":"stdio","command":"/home/u/.local/bin/tovo-agent",)"
       R"("args":["mcp"],"env":{"TOVO_AGENT_CONFIG":"/home/u/.config/tovo-agent/config.json","X":""}}}})",
       conflict},
      {R"({"mcpServers":{"tovo":{"type":"stdio","command":"/usr/bin/tovo-agent",)"
       R"("args":["mcp"],"env":{"TOVO_AGENT_CONFIG":"/home/u/.config/tovo-agent/config.json"}}}})",
       conflict},
      {R"({"mcpServers":{"tovo":{"type":"stdio","command":"/home/u/.local/bin/tovo-agent",)"
       R"("args":["mcp","mcp"],"env":{"TOVO_AGENT_CONFIG":"/home/u/.config/tovo-agent/config.json"}}}})",
       conflict},
      {R"({"mcpServers":{"tovo":null}})", conflict},
      {R"({"mcpServers":{"tovo":"tovo-agent mcp"}})", conflict},
  };
  for (const Case& c : cases) EXPECT_EQ(Merged(c.existing), c.merged) << c.existing;
}

// Refusals are listed in the order the checks run. First comes parsing: a present but empty file,
// trailing content, a byte-order mark, bytes that are not UTF-8, a trailing comma, a number out of
// range. Then a top level that is no object, then an "mcpServers" that is no object, then the
// executable path, then the config path. Bad paths in the earlier cases do not change the message.
TEST(MergeClaude, Refusals) {
  struct Case {
    std::optional<std::string> existing;
    std::string companion;
    std::string config;
    std::string message;
  };
  const std::string companion(kCompanion);
  const std::string config(kConfig);
  const Case cases[] = {
      {"", companion, config, "invalid JSON"},
      {"{} {}", companion, config, "invalid JSON"},
      {"\xef\xbb\xbf{}", companion, config, "invalid JSON"},
      {"{\"a\":\"\xff\"}", companion, config, "invalid JSON"},
      {"{\"a\":1,}", companion, config, "invalid JSON"},
      {"{\"a\":1e400}", companion, config, "invalid JSON"},
      {"", "/\xff", "/\xff", "invalid JSON"},
      {"[]", companion, config, "invalid Claude configuration"},
      {"\"mcpServers\"", companion, config, "invalid Claude configuration"},
      {"null", companion, config, "invalid Claude configuration"},
      {"[]", "/\xff", config, "invalid Claude configuration"},
      {R"({"mcpServers":null})", companion, config, "invalid Claude MCP configuration"},
      {R"({"mcpServers":[]})", companion, config, "invalid Claude MCP configuration"},
      {R"({"mcpServers":"tovo"})", companion, config, "invalid Claude MCP configuration"},
      {R"({"mcpServers":null})", "/\xff", config, "invalid Claude MCP configuration"},
      {std::nullopt, "/\xff/tovo-agent", config, "invalid executable path"},
      {std::nullopt, "/\xff", "/\xff", "invalid executable path"},
      {std::nullopt, companion, "/\xed\xa0\x80", "invalid config path"},
      // The paths are checked before an existing entry is compared.
      {std::string(kEqual), companion, "/\xff", "invalid config path"},
  };
  for (const Case& c : cases) {
    auto r = MergeClaude(c.existing, c.companion, c.config);
    ASSERT_FALSE(r.has_value()) << c.existing.value_or("(absent)");
    EXPECT_EQ(r.error().text, c.message) << c.existing.value_or("(absent)");
  }
}

// Binary mode keeps the fixture's bytes, CR LF included, as they are on disk.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every fixture keeps its other members as values; a second run plans nothing.
TEST(MergeClaude, FixturesKeepEveryOtherMember) {
  const fs::path dir = fs::path(TOVO_SOURCE_DIR) / "tests" / "fixtures" / "claude";
  int seen = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    SCOPED_TRACE(e.path().filename().string());
    ++seen;
    auto before = core::Parse(ReadFile(e.path()));
    ASSERT_TRUE(before.has_value());
    const std::string after = Merged(ReadFile(e.path()));
    auto merged = core::Parse(after);
    ASSERT_TRUE(merged.has_value()) << after;
    // Re-printing the parsed result must give the same bytes, so the output is already in the
    // pretty form.
    EXPECT_EQ(core::Pretty(*merged), after);
    base::json::Object& servers = merged->find("mcpServers")->as_object();
    ASSERT_EQ(servers.erase("tovo"), 1u);
    // A fixture without "mcpServers" gained one holding only "tovo"; dropping it once it is empty
    // lets the rest compare equal to the original.
    if (before->find("mcpServers") == nullptr && servers.empty()) {
      merged->as_object().erase("mcpServers");
    }
    EXPECT_EQ(*merged, *before);
    EXPECT_EQ(Merged(after), "unchanged");
  }
  // At least three fixtures must have run, so an empty directory cannot pass.
  EXPECT_GE(seen, 3);
}

}  // namespace
}  // namespace companion::install

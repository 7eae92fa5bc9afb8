/*
 * Checks MergeCodex by its output text. It covers new tables appended after the existing bytes, an
 * entry inserted into an inline mcp_servers, the quoting of paths, which existing "tovo" entries
 * count as the same, and the order of refusals. Fixtures confirm that no existing byte changes and
 * that a second run writes nothing.
 */
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/install/hosts.h"

namespace companion::install {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCompanion = "/home/u/.local/bin/tovo-agent";
constexpr std::string_view kConfig = "/home/u/.config/tovo-agent/config.json";

// The tables added to a document that has no `mcp_servers` yet.
constexpr std::string_view kTables =
    "[mcp_servers]\n"
    "\n"
    "[mcp_servers.tovo]\n"
    "command = \"/home/u/.local/bin/tovo-agent\"\n"
    "args = [\"mcp\"]\n"
    "\n"
    "[mcp_servers.tovo.env]\n"
    "TOVO_AGENT_CONFIG = \"/home/u/.config/tovo-agent/config.json\"\n";

// The same tables below an existing `mcp_servers`.
constexpr std::string_view kEntry =
    "[mcp_servers.tovo]\n"
    "command = \"/home/u/.local/bin/tovo-agent\"\n"
    "args = [\"mcp\"]\n"
    "\n"
    "[mcp_servers.tovo.env]\n"
    "TOVO_AGENT_CONFIG = \"/home/u/.config/tovo-agent/config.json\"\n";

// The entry as an inline member of an inline `mcp_servers`.
constexpr std::string_view kInline =
    "tovo = { command = \"/home/u/.local/bin/tovo-agent\", args = [\"mcp\"], env = { "
    "TOVO_AGENT_CONFIG = \"/home/u/.config/tovo-agent/config.json\" } }";

// Puts a CR before each LF, turning an LF expectation into the one for a file written with CR LF;
// every string passed here holds no CR yet.
std::string Crlf(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Folds the three outcomes into one string: an error as "error: " and its text, nullopt as
// "unchanged", otherwise the document.
std::string Merged(std::optional<std::string_view> existing,
                   std::string_view companion = kCompanion, std::string_view config = kConfig) {
  auto r = MergeCodex(existing, companion, config);
  if (!r) return "error: " + r.error().text;
  if (!*r) return "unchanged";
  return **r;
}

// A blank line always separates the old text from the new. "model = \"a\"" gets its missing line
// end and then one blank line, while "\n\n" and "model = \"a\"\n\n" already end in one and get
// nothing more. An existing mcp_servers, whether a header, a subtable or dotted keys, makes the
// [mcp_servers] header unnecessary, so only kEntry follows.
TEST(MergeCodex, NewDocuments) {
  struct Case {
    std::optional<std::string> existing;
    std::string merged;
  };
  const std::string tables(kTables);
  const std::string entry(kEntry);
  // The line end is taken from the first line only: "a = 1\nb = 2\r\n" begins with a bare LF and
  // so gets LF lines. A byte-order mark before "a = 1" leaves the appended tables as usual.
  const Case cases[] = {
      {std::nullopt, tables},
      {"", tables},
      {"\n\n", "\n\n" + tables},
      {"model = \"a\"\n", "model = \"a\"\n\n" + tables},
      {"model = \"a\"", "model = \"a\"\n\n" + tables},
      {"model = \"a\"\n\n", "model = \"a\"\n\n" + tables},
      {"# only a comment", "# only a comment\n\n" + tables},
      {"[mcp_servers.o]\ncommand = \"o\"\n", "[mcp_servers.o]\ncommand = \"o\"\n\n" + entry},
      {"[mcp_servers]\n", "[mcp_servers]\n\n" + entry},
      {"mcp_servers.x.command = \"x\"\n", "mcp_servers.x.command = \"x\"\n\n" + entry},
      // A file written with CR LF gets CR LF lines, also after a last line without one.
      {"model = \"a\"\r\n", "model = \"a\"\r\n\r\n" + Crlf(tables)},
      {"a = 1\r\nb = 2", "a = 1\r\nb = 2\r\n\r\n" + Crlf(tables)},
      {"a = 1\nb = 2\r\n", "a = 1\nb = 2\r\n\n" + tables},
      // Inline tables take the entry as their last member.
      {"mcp_servers = {}\n", "mcp_servers = { " + std::string(kInline) + " }\n"},
      {"mcp_servers = { }", "mcp_servers = { " + std::string(kInline) + " }"},
      {"mcp_servers = {\t}", "mcp_servers = { " + std::string(kInline) + "\t}"},
      {"mcp_servers = { o = { command = \"o\" } }\n[x]\n",
       "mcp_servers = { o = { command = \"o\" }, " + std::string(kInline) + " }\n[x]\n"},
      {"mcp_servers={o={command=\"o\"}}#c\n",
       "mcp_servers={o={command=\"o\"}, " + std::string(kInline) + "}#c\n"},
      {"mcp_servers = { o = { args = [\n  \"a\", # }\n] } }\n",
       "mcp_servers = { o = { args = [\n  \"a\", # }\n] }, " + std::string(kInline) + " }\n"},
      {"mcp_servers = { o = { command = \"} \", args = ['{ '] } } # }\n",
       "mcp_servers = { o = { command = \"} \", args = ['{ '] }, " + std::string(kInline) +
           " } # }\n"},
      {"\xEF\xBB\xBFmcp_servers = {}",
       "\xEF\xBB\xBFmcp_servers = { " + std::string(kInline) + " }"},
      {"\xEF\xBB\xBF"
       "a = 1",
       "\xEF\xBB\xBF"
       "a = 1\n\n" +
           tables},
      {"\"é\" = \"ü\"\nmcp_servers = { \"ключ\" = 1 }\n",
       "\"é\" = \"ü\"\nmcp_servers = { \"ключ\" = 1, " + std::string(kInline) + " }\n"},
  };
  // In the inline cases, "{}" gets the entry padded by a space on each side, while "{ }" and
  // "{\t}" keep their blank before the brace and only a leading space is added. A table with
  // members gets ", " and the entry before the blanks at its end. Braces in strings, comments and
  // multi-line arrays do not move that point, since it comes from toml++'s source region. The
  // byte-order mark is skipped while counting, and "ключ" is counted in code points.
  for (const Case& c : cases) {
    EXPECT_EQ(Merged(c.existing), c.merged) << c.existing.value_or("(absent)");
  }
}

TEST(MergeCodex, PathsAreTomlBasicStrings) {
  struct Case {
    std::string path;
    std::string quoted;
  };
  const Case cases[] = {
      {"/a b/tovo-agent", "\"/a b/tovo-agent\""},
      {"/q\"uote\\back", "\"/q\\\"uote\\\\back\""},
      {"/t\tn\nr\rb\bf\f", "\"/t\\tn\\nr\\rb\\bf\\f\""},
      {std::string("/nul\0x\x1f\x7f", 8), "\"/nul\\u0000x\\u001F\\u007F\""},
      {"/Grüße/✓/tovo-agent", "\"/Grüße/✓/tovo-agent\""},
      {"C:\\Users\\x", "\"C:\\\\Users\\\\x\""},
      {"'single'", "\"'single'\""},
  };
  for (const Case& c : cases) {
    const std::string merged = Merged(std::nullopt, c.path, c.path);
    // The LF on each side makes the match a whole line, so the quoted path cannot be part of a
    // longer value.
    EXPECT_NE(merged.find("\ncommand = " + c.quoted + "\n"), std::string::npos) << merged;
    EXPECT_NE(merged.find("\nTOVO_AGENT_CONFIG = " + c.quoted + "\n"), std::string::npos) << merged;
    // Read back, the strings are the paths themselves, so a second run plans nothing.
    EXPECT_EQ(Merged(merged, c.path, c.path), "unchanged") << merged;
    // An empty inline mcp_servers takes the same quoted strings, with the next member's ", " after
    // the command.
    const std::string in_inline = Merged("mcp_servers = {}", c.path, c.path);
    EXPECT_NE(in_inline.find("command = " + c.quoted + ","), std::string::npos) << in_inline;
    EXPECT_EQ(Merged(in_inline, c.path, c.path), "unchanged") << in_inline;
  }
}

// An entry counts as the same when its command, its single "mcp" argument and its
// TOVO_AGENT_CONFIG read back as the paths, however they are written: literal strings, a trailing
// comma in the array, dotted keys, an inline table, or an escape that toml++ decodes to the same
// path. Conflicts include a second or missing argument, a string or nested array for args, a
// missing command, env or variable, a different path, a number, an array of tables and an empty
// inline table.
TEST(MergeCodex, ExistingEntries) {
  struct Case {
    std::string existing;
    std::string merged;
  };
  const std::string conflict = "error: existing Codex tovo registration conflicts; unchanged";
  const std::string right =
      "[mcp_servers.tovo]\n"
      "command = \"/home/u/.local/bin/tovo-agent\"\n"
      "args = [\"mcp\"]\n";
  const std::string env =
      "[mcp_servers.tovo.env]\n"
      "TOVO_AGENT_CONFIG = \"/home/u/.config/tovo-agent/config.json\"\n";
  const Case cases[] = {
      {right + env, "unchanged"},
      // Other keys of the entry and of its environment are the user's own.
      {right + "startup_timeout_sec = 30\n" + env + "RUST_LOG = \"debug\"\n", "unchanged"},
      {"[mcp_servers.tovo]\nargs = [ 'mcp', ]\ncommand = '/home/u/.local/bin/tovo-agent'\n"
       "env = { TOVO_AGENT_CONFIG = '/home/u/.config/tovo-agent/config.json' }\n",
       "unchanged"},
      {"mcp_servers.tovo.command = \"/home/u/.local/bin/tovo-agent\"\n"
       "mcp_servers.tovo.args = [\"mcp\"]\n"
       "mcp_servers.tovo.env.TOVO_AGENT_CONFIG = \"/home/u/.config/tovo-agent/config.json\"\n",
       "unchanged"},
      {"mcp_servers = { tovo = { command = \"/home/u/.local/bin/tovo-agent\", args = [\"mcp\"], "
       "env = { TOVO_AGENT_CONFIG = \"/home/u/.config/tovo-agent/config.json\" } } }\n",
       "unchanged"},
      {"[mcp_servers.tovo]\ncommand = \"/home/u/.local/bin/tovo-\\u0061gent\"\nargs = [\"mcp\"]\n" +
           env,
       "unchanged"},
      // Anything else under the name is somebody else's registration.
      {"[mcp_servers.tovo]\ncommand = \"/home/u/.local/bin/tovo-agent\"\nargs = [\"mcp\", "
       "\"mcp\"]\n" +
           env,
       conflict},
      {"[mcp_servers.tovo]\ncommand = \"/usr/bin/tovo-agent\"\nargs = [\"mcp\"]\n" + env, conflict},
      {"[mcp_servers.tovo]\ncommand = \"/home/u/.local/bin/tovo-agent\"\nargs = []\n" + env,
       conflict},
      {"[mcp_servers.tovo]\ncommand = \"/home/u/.local/bin/tovo-agent\"\nargs = \"mcp\"\n" + env,
       conflict},
      {"[mcp_servers.tovo]\ncommand = \"/home/u/.local/bin/tovo-agent\"\nargs = [[\"mcp\"]]\n" +
           env,
       conflict},
      {"[mcp_servers.tovo]\ncommand = \"/home/u/.local/bin/tovo-agent\"\n" + env, conflict},
      {"[mcp_servers.tovo]\nargs = [\"mcp\"]\n" + env, conflict},
      {"[mcp_servers.tovo]\ncommand = [\"/home/u/.local/bin/tovo-agent\"]\nargs = [\"mcp\"]\n" +
           env,
       conflict},
      {right, conflict},
      {right + "env = \"TOVO_AGENT_CONFIG=/home/u/.config/tovo-agent/config.json\"\n", conflict},
      {right + "[mcp_servers.tovo.env]\nTOVO_AGENT_CONFIG = \"/etc/config.json\"\n", conflict},
      {right + "[mcp_servers.tovo.env]\nTOVO_AGENT_CONFIG = 1\n", conflict},
      {right + "[mcp_servers.tovo.env]\nOTHER = \"/home/u/.config/tovo-agent/config.json\"\n",
       conflict},
      {"[mcp_servers.tovo.env]\nTOVO_AGENT_CONFIG = \"/home/u/.config/tovo-agent/config.json\"\n",
       conflict},
      {"[mcp_servers]\ntovo = \"tovo-agent mcp\"\n", conflict},
      {"[[mcp_servers.tovo]]\ncommand = \"/home/u/.local/bin/tovo-agent\"\n", conflict},
      {"mcp_servers = { tovo = {} }\n", conflict},
  };
  for (const Case& c : cases) EXPECT_EQ(Merged(c.existing), c.merged) << c.existing;
}

// Refusals are listed in check order. The whole file is checked for UTF-8 before parsing, so bad
// paths cannot change that message. Then come TOML errors: a missing value, a repeated table or
// key, a trailing comma in an inline table, a lone CR, a NUL. Then the two paths, and only then
// the type of mcp_servers, so a string or an array of tables there is reported after the paths.
TEST(MergeCodex, Refusals) {
  struct Case {
    std::optional<std::string> existing;
    std::string companion;
    std::string config;
    std::string message;
  };
  const std::string companion(kCompanion);
  const std::string config(kConfig);
  // A matching entry with no blank line between its tables; the config path is still rejected with
  // it, because the paths are checked before an existing entry is compared.
  const std::string entry =
      "[mcp_servers.tovo]\ncommand = \"/home/u/.local/bin/tovo-agent\"\nargs = [\"mcp\"]\n"
      "[mcp_servers.tovo.env]\nTOVO_AGENT_CONFIG = \"/home/u/.config/tovo-agent/config.json\"\n";
  const Case cases[] = {
      {"model = \"\xff\"\n", companion, config, "invalid Codex config"},
      {"# caf\xc3\n", companion, config, "invalid Codex config"},
      {"a = \"\xed\xa0\x80\"\n", companion, config, "invalid Codex config"},
      {"model = \"\xff\"\n", "/\xff", "/\xff", "invalid Codex config"},
      {"model = \n", companion, config, "invalid Codex TOML; unchanged"},
      {"[a]\n[a]\n", companion, config, "invalid Codex TOML; unchanged"},
      {"a = 1\na = 2\n", companion, config, "invalid Codex TOML; unchanged"},
      {"mcp_servers = { a = 1, }\n", companion, config, "invalid Codex TOML; unchanged"},
      {"a = 1\rb = 2\n", companion, config, "invalid Codex TOML; unchanged"},
      {std::string("a = 1\0", 6), companion, config, "invalid Codex TOML; unchanged"},
      {"model = \n", "/\xff", config, "invalid Codex TOML; unchanged"},
      {"mcp_servers = \"tovo\"\n", companion, config, "invalid Codex MCP table"},
      {"mcp_servers = []\n", companion, config, "invalid Codex MCP table"},
      {"mcp_servers = 1\n", companion, config, "invalid Codex MCP table"},
      {"[[mcp_servers]]\nname = \"tovo\"\n", companion, config, "invalid Codex MCP table"},
      {std::nullopt, "/\xff/tovo-agent", config, "invalid executable path"},
      {std::nullopt, "/\xc0\xaf", "/\xff", "invalid executable path"},
      {std::nullopt, companion, "/\xff/config.json", "invalid config path"},
      // The paths are checked before the file's tables are looked at.
      {"mcp_servers = \"tovo\"\n", "/\xff", config, "invalid executable path"},
      {entry, companion, "/\xed\xa0\x80", "invalid config path"},
  };
  for (const Case& c : cases) {
    auto r = MergeCodex(c.existing, c.companion, c.config);
    ASSERT_FALSE(r.has_value()) << c.existing.value_or("(absent)");
    EXPECT_EQ(r.error().text, c.message) << c.existing.value_or("(absent)");
  }
}

// Binary mode keeps CR LF, so the line-end check below sees the bytes as they are on disk.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every fixture keeps its bytes: a standard `mcp_servers` gets the tables after the
// existing text, an inline one gets the entry inserted before its closing brace.
TEST(MergeCodex, FixturesKeepEveryExistingByte) {
  const fs::path dir = fs::path(TOVO_SOURCE_DIR) / "tests" / "fixtures" / "codex";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
  // At least ten fixtures must be found, so an empty or thin directory cannot pass.
  ASSERT_GE(files.size(), 10u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::string before = ReadFile(file);
    auto r = MergeCodex(before, kCompanion, kConfig);
    ASSERT_TRUE(r.has_value()) << r.error().text;
    ASSERT_TRUE(r->has_value());
    const std::string& after = **r;
    // Fixtures whose names start with "inline_" hold an inline mcp_servers; the others get tables
    // after their text.
    if (file.filename().string().starts_with("inline_")) {
      // head becomes the length of the prefix that both texts share, where the inserted text
      // begins.
      std::size_t head = 0;
      while (head < before.size() && before[head] == after[head]) ++head;
      // Removing the added bytes at head must give back the original, so the insertion is one
      // unbroken run and every other byte is unchanged.
      const std::size_t added = after.size() - before.size();
      EXPECT_EQ(after.substr(0, head) + after.substr(head + added), before);
      EXPECT_NE(after.substr(head, added).find(kInline), std::string::npos)
          << after.substr(head, added);
    } else {
      // The original must be an exact prefix of the result.
      EXPECT_EQ(after.substr(0, before.size()), before);
      // The expected tables use CR LF when the fixture contains CR LF anywhere.
      EXPECT_NE(
          after.substr(before.size())
              .find(before.find("\r\n") != std::string::npos ? Crlf(kEntry) : std::string(kEntry)),
          std::string::npos)
          << after;
    }
    // toml++ reads the companion's tables back; a second run plans nothing.
    const toml::table doc = toml::parse(after);
    // value_or with an empty string turns a missing or non-string node into a mismatch.
    EXPECT_EQ(doc.at_path("mcp_servers.tovo.command").value_or(std::string()), kCompanion);
    EXPECT_EQ(doc.at_path("mcp_servers.tovo.args[0]").value_or(std::string()), "mcp");
    EXPECT_EQ(doc.at_path("mcp_servers.tovo.env.TOVO_AGENT_CONFIG").value_or(std::string()),
              kConfig);
    EXPECT_EQ(Merged(after), "unchanged");
  }
}

}  // namespace
}  // namespace companion::install

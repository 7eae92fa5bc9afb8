// The Codex entry: the user's TOML file is read with toml++ only to look things up;
// the companion's tables are added as text, so every existing byte stays where it was.
#include <toml++/toml.h>

#include <string>

#include "base/text.h"
#include "base/utf8.h"
#include "companion/core/fail.h"
#include "companion/install/hosts.h"

namespace companion::install {

namespace {

constexpr std::string_view kInvalidToml = "invalid Codex TOML; unchanged";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// `s` (valid UTF-8) as a TOML basic string: the quotation mark, the backslash,
// every control character and DEL (which TOML forbids literally) escaped, in the
// escapes JSON shares, hex digits in upper case; everything else literal.
std::string TomlString(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f || c == '"' || c == '\\') {
      base::AppendAsciiEscape(out, b, base::HexCase::Upper);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// The whole document, or nullopt when it is not valid TOML. toml++ reports faults
// by exception; none leaves this function.
std::optional<toml::table> ParseToml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (...) {
    return std::nullopt;
  }
}

bool IsString(const toml::node* n, std::string_view want) {
  const auto* s = n != nullptr ? n->as_string() : nullptr;
  return s != nullptr && s->get() == want;
}

// Whether an existing `mcp_servers.tovo` starts the same server: its command, its
// one argument "mcp" and its TOVO_AGENT_CONFIG. Other keys are the user's own.
bool SameEntry(const toml::node& tovo, std::string_view companion_path,
               std::string_view config_path) {
  const toml::table* entry = tovo.as_table();
  if (entry == nullptr || !IsString(entry->get("command"), companion_path)) return false;
  const toml::node* env_node = entry->get("env");
  const toml::table* env = env_node != nullptr ? env_node->as_table() : nullptr;
  if (env == nullptr || !IsString(env->get("TOVO_AGENT_CONFIG"), config_path)) return false;
  const toml::node* args_node = entry->get("args");
  const toml::array* args = args_node != nullptr ? args_node->as_array() : nullptr;
  return args != nullptr && args->size() == 1 && IsString(args->get(0), "mcp");
}

// The byte offset of a toml++ source position (1-based line, 1-based column counted
// in code points), or nullopt when the text has no such place.
std::optional<std::size_t> Offset(std::string_view text, const toml::source_position& pos) {
  std::size_t at = 0;
  for (toml::source_index line = 1; line < pos.line; ++line) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  for (toml::source_index column = 1; column < pos.column; ++column) {
    if (at >= text.size()) return std::nullopt;
    const std::size_t n = base::utf8::SequenceLength(text.substr(at));
    if (n == 0) return std::nullopt;
    at += n;
  }
  return at;
}

// The existing document with `entry` added as the last member of the inline table
// `mcp_servers`, whose source region is `region`.
std::optional<std::string> InsertInline(std::string_view text, const toml::source_region& region,
                                        std::string_view entry) {
  const auto open = Offset(text, region.begin);
  const auto end = Offset(text, region.end);
  if (!open || !end || *end <= *open || text[*open] != '{' || text[*end - 1] != '}') {
    return std::nullopt;
  }
  std::size_t at = *end - 1;  // the closing brace
  while (at > *open && (text[at - 1] == ' ' || text[at - 1] == '\t')) --at;
  std::string insert;
  if (at == *open + 1) {  // an empty inline table
    insert = " " + std::string(entry) + (at == *end - 1 ? " " : "");
  } else {
    insert = ", " + std::string(entry);
  }
  std::string out(text.substr(0, at));
  out += insert;
  out += text.substr(at);
  return out;
}

}  // namespace

base::Result<std::optional<std::string>> MergeCodex(std::optional<std::string_view> existing,
                                                    std::string_view companion_path,
                                                    std::string_view config_path) {
  const std::string_view text = existing.value_or("");
  if (!base::utf8::Valid(text)) return core::Fail("invalid Codex config");
  auto doc = ParseToml(text);
  if (!doc) return core::Fail(kInvalidToml);

  if (!base::utf8::Valid(companion_path)) return core::Fail("invalid executable path");
  if (!base::utf8::Valid(config_path)) return core::Fail("invalid config path");
  const std::string command = TomlString(companion_path);
  const std::string config = TomlString(config_path);

  const toml::node* servers_node = doc->get("mcp_servers");
  const toml::table* servers = servers_node != nullptr ? servers_node->as_table() : nullptr;
  if (servers_node != nullptr && servers == nullptr) return core::Fail("invalid Codex MCP table");
  if (servers != nullptr) {
    if (const toml::node* tovo = servers->get("tovo")) {
      if (SameEntry(*tovo, companion_path, config_path)) return std::nullopt;
      return core::Fail("existing Codex tovo registration conflicts; unchanged");
    }
  }

  std::string out;
  if (servers != nullptr && servers->is_inline()) {
    // An inline table cannot be extended by a later table header, so the entry
    // becomes its last member, itself an inline table.
    const std::string entry = "tovo = { command = " + command +
                              ", args = [\"mcp\"], env = { TOVO_AGENT_CONFIG = " + config + " } }";
    // toml++ counts lines and columns after a byte-order mark.
    const std::string_view bom = text.starts_with(kBom) ? kBom : "";
    auto inserted = InsertInline(text.substr(bom.size()), servers->source(), entry);
    if (!inserted) return core::Fail(kInvalidToml);
    out = std::string(bom) + *inserted;
  } else {
    // New lines follow the file's own line ending; a last line without one gets it.
    const std::size_t first_lf = text.find('\n');
    const std::string_view eol =
        first_lf != std::string_view::npos && first_lf > 0 && text[first_lf - 1] == '\r' ? "\r\n"
                                                                                         : "\n";
    out = std::string(text);
    if (!out.empty()) {
      if (out.back() != '\n') out += eol;
      const std::string blank = std::string(eol) + std::string(eol);
      if (out.size() < blank.size() ||
          out.compare(out.size() - blank.size(), blank.size(), blank) != 0) {
        out += eol;
      }
    }
    auto line = [&](std::string_view s) {
      out += s;
      out += eol;
    };
    if (servers == nullptr) {
      line("[mcp_servers]");
      line("");
    }
    line("[mcp_servers.tovo]");
    line("command = " + command);
    line("args = [\"mcp\"]");
    line("");
    line("[mcp_servers.tovo.env]");
    line("TOVO_AGENT_CONFIG = " + config);
  }

  // The result must read back with the companion's entry in place.
  auto again = ParseToml(out);
  const toml::node* tovo = again ? again->at_path("mcp_servers.tovo").node() : nullptr;
  if (tovo == nullptr || !SameEntry(*tovo, companion_path, config_path)) {
    return core::Fail(kInvalidToml);
  }
  return out;
}

}  // namespace companion::install

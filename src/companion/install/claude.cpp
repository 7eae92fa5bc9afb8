/*
 * Adds the companion's stdio server as "tovo" under "mcpServers" in a JSON configuration and
 * returns the whole document re-printed. It returns nullopt when an equal entry is already there,
 * and an error when the document, a path or an existing "tovo" does not fit.
 */
#include <string>

#include "base/utf8.h"
#include "companion/core/fail.h"
#include "companion/core/json.h"
#include "companion/install/hosts.h"

namespace companion::install {

namespace json = base::json;

base::Result<std::optional<std::string>> MergeClaude(std::optional<std::string_view> existing,
                                                     std::string_view companion_path,
                                                     std::string_view config_path) {
  json::Value doc = json::Object{};
  if (existing) {
    auto parsed = core::Parse(*existing);
    if (!parsed) return std::unexpected(parsed.error());
    doc = std::move(*parsed);
    if (!doc.is_object()) return core::Fail("invalid Claude configuration");
  }
  json::Object& members = doc.as_object();
  // try_emplace adds an empty "mcpServers" only when the key is missing; an existing value is left
  // as it is for the type check below.
  const auto servers = members.try_emplace("mcpServers", json::Object{}).first;
  if (!servers->second.is_object()) return core::Fail("invalid Claude MCP configuration");

  // The paths are checked only after the document, so a malformed file reports its own error
  // first.
  if (!base::utf8::Valid(companion_path)) return core::Fail("invalid executable path");
  if (!base::utf8::Valid(config_path)) return core::Fail("invalid config path");
  json::Value entry = json::Object{
      {"args", json::Array{"mcp"}},
      {"command", companion_path},
      {"env", json::Object{{"TOVO_AGENT_CONFIG", config_path}}},
      {"type", "stdio"},
  };

  json::Object& entries = servers->second.as_object();
  if (const auto it = entries.find("tovo"); it != entries.end()) {
    // The whole value must be equal, so any extra, missing or different member is a conflict.
    if (it->second == entry) return std::nullopt;
    return core::Fail("existing Claude tovo registration conflicts; unchanged");
  }
  entries.emplace("tovo", std::move(entry));
  return core::Pretty(doc);
}

}  // namespace companion::install

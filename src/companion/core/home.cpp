/*
 * Resolves the home directory and configuration path from an Env, so tests can pass a table.
 */
#include "companion/core/home.h"

#include "base/file.h"
#include "companion/core/fail.h"

namespace companion::core {

base::Result<std::string> Home(const Env& env) {
  auto value = env("TOVO_AGENT_HOME");
  if (!value) value = env("HOME");
  if (!value) return Fail("home directory unavailable");
  // An empty TOVO_AGENT_HOME counts as set and fails here rather than falling back to HOME.
  if (!value->starts_with('/')) return Fail("home must be absolute");
  return std::move(*value);
}

base::Result<std::string> ConfigPath(const Env& env) {
  if (auto explicit_path = env("TOVO_AGENT_CONFIG")) return std::move(*explicit_path);
  auto h = Home(env);
  if (!h) return std::unexpected(std::move(h.error()));
  return base::JoinPath(*h, ".config/tovo-agent/config.json");
}

}  // namespace companion::core

/*
 * Finds where the companion keeps its files from the environment. home() takes TOVO_AGENT_HOME,
 * else HOME, and requires an absolute path. config_path() returns TOVO_AGENT_CONFIG as given, else
 * joins the fixed relative path onto home() and passes on its error.
 */
#include "companion/setup/home.h"

#include "companion/main/fail.h"
#include "companion/main/files.h"

namespace companion::setup {

base::Result<std::string> home(const Env& env) {
  auto value = env("TOVO_AGENT_HOME");
  if (!value) value = env("HOME");
  if (!value) return fail("home directory unavailable");
  if (!value->starts_with('/')) return fail("home must be absolute");
  return std::move(*value);
}

base::Result<std::string> config_path(const Env& env) {
  if (auto explicit_path = env("TOVO_AGENT_CONFIG")) return std::move(*explicit_path);
  auto h = home(env);
  if (!h) return std::unexpected(std::move(h.error()));
  return join_path(*h, ".config/tovo-agent/config.json");
}

}  // namespace companion::setup

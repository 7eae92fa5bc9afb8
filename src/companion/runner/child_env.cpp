// Builds the client child's environment from the companion's.
#include "companion/runner/child_env.h"

#include <string_view>

extern char** environ;

namespace companion::runner {

namespace {

// An entry without '=' counts wholly as its name, so an inherited "B" would be matched and
// replaced by setting B.
std::string_view NameOf(std::string_view entry) {
  const auto eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

void Set(std::vector<std::string>& env, std::string_view name, std::string_view value) {
  std::string entry(name);
  entry += '=';
  entry += value;
  bool placed = false;
  // Names are compared whole, so TOVO_URLX is never matched by TOVO_URL;
  // {"TOVO_URL=a","M=1","TOVO_URL=b"} set to r becomes {"TOVO_URL=r","M=1"}.
  for (auto it = env.begin(); it != env.end();) {
    if (NameOf(*it) != name) {
      ++it;
    } else if (!placed) {
      *it++ = entry;
      placed = true;
    } else {
      it = env.erase(it);
    }
  }
  if (!placed) env.push_back(std::move(entry));
}

}  // namespace

std::vector<std::string> ChildEnvironment(std::span<const std::string> inherited,
                                          const core::App& app) {
  std::vector<std::string> env(inherited.begin(), inherited.end());
  for (const auto& [name, value] : app.env) Set(env, name, value);
  // Set after the credential pairs, so a pair naming TOVO_URL is overridden by the configured
  // registry.
  Set(env, "TOVO_URL", app.config.registry);
  return env;
}

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return env;
}

}  // namespace companion::runner

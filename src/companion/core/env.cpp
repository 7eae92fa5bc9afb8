/*
 * Two Env lookups: the live process environment, read anew on each call, and a fixed table
 * captured by value.
 */
#include "companion/core/env.h"

#include <cstdlib>

namespace companion::core {

Env ProcessEnv() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a NUL-terminated name, which a string_view does not promise.
    const std::string key(name);
    const char* v = std::getenv(key.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

Env TableEnv(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace companion::core

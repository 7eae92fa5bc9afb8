// How the companion looks up environment variables: the process environment in the
// program, a table in tests.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace companion::core {

// The value of a variable, or nullopt when it is not set.
using Env = std::function<std::optional<std::string>(std::string_view name)>;

Env ProcessEnv();
Env TableEnv(std::map<std::string, std::string, std::less<>> vars);

}  // namespace companion::core

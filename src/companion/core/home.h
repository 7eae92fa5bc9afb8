// Where the companion's files live: the home directory and the configuration path.
#pragma once

#include <string>

#include "base/error.h"
#include "companion/core/env.h"

namespace companion::core {

// TOVO_AGENT_HOME when set (whatever its value), else HOME; must be absolute.
base::Result<std::string> Home(const Env& env);

// TOVO_AGENT_CONFIG unchanged when set, else ".config/tovo-agent/config.json" under home().
base::Result<std::string> ConfigPath(const Env& env);

}  // namespace companion::core

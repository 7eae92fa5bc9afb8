// Where the companion's files live: the home directory and the configuration path.
#pragma once

#include <string>

#include "base/error.h"
#include "companion/main/env.h"

namespace companion::setup {

// TOVO_AGENT_HOME when set (whatever its value), else HOME; must be absolute.
base::Result<std::string> home(const Env& env);

// TOVO_AGENT_CONFIG unchanged when set, else ".config/tovo-agent/config.json" under home().
base::Result<std::string> config_path(const Env& env);

}  // namespace companion::setup

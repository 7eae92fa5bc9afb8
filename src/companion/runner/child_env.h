// The environment a client child gets: the companion's own, then the credential
// pairs, then TOVO_URL set to the effective registry.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "companion/core/config.h"

namespace companion::runner {

// `inherited` ("NAME=value" entries in their order) with every credential pair of
// `app.env` set in list order and then TOVO_URL set to `app.config.registry`. Setting
// a variable replaces its first entry in place and drops any later entry of the
// same name; a new variable is appended.
std::vector<std::string> ChildEnvironment(std::span<const std::string> inherited,
                                          const core::App& app);

// The companion's own environment, in the order the process received it.
std::vector<std::string> ProcessEnvironment();

}  // namespace companion::runner

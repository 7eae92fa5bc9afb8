// The credentials file "production.env" beside the configuration, with the
// environment's TOVO_URL and TOVO_TOKEN laid over it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "companion/core/env.h"

namespace companion::core {

// Name/value pairs in ascending order of name; at most TOVO_TOKEN and TOVO_URL.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Whether `token` has the form a token kept in the file must have.
bool ValidFileToken(std::string_view token);

base::Result<Pairs> Credentials(const std::string& config_path, const Env& env);

}  // namespace companion::core

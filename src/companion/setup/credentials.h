// The credentials file "production.env" beside the configuration, with the
// environment's TOVO_URL and TOVO_TOKEN laid over it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "companion/main/env.h"

namespace companion::setup {

// Name/value pairs in ascending order of name; at most TOVO_TOKEN and TOVO_URL.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Whether `token` has the form a token kept in the file must have.
bool valid_file_token(std::string_view token);

base::Result<Pairs> credentials(const std::string& config_path, const Env& env);

}  // namespace companion::setup

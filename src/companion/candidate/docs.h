// The documentation records of a recipe candidate: their members, and the URL of
// each on an allowed HTTPS host, without credentials, query or port.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "companion/screen/screen.h"

namespace companion::candidate {

// Checks the recipe's `docs` member (null when missing), records in list order.
base::Status CheckDocs(const screen::Screener& screener, const std::vector<std::string>& hosts,
                       const base::json::Value* docs);

}  // namespace companion::candidate

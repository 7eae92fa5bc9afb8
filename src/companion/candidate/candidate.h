// Candidate checks: a contribution leaves the machine only as a recipe candidate
// that passes `Recipe`, a small generalised recipe whose every text is screened
// and whose documentation points at an allowed public HTTPS host.
#pragma once

#include "base/error.h"
#include "base/json.h"
#include "companion/core/config.h"

namespace companion::candidate {

// Checks `candidate` ({"recipe": {...}, "client_reviewed": true}) step by step and
// returns the recipe with "status" set to "generated", or the first fault's message
// (the screening's messages unchanged). Reads only the private terms and the
// documentation hosts of the configuration.
base::Result<base::json::Value> Recipe(const core::App& app, const base::json::Value& candidate);

}  // namespace companion::candidate

// Verification of a resolved manifest before anything of it is printed, compiled
// or written: digest, node identities, content hashes, closed roots and edges.
#pragma once

#include <vector>

#include "base/error.h"
#include "tovo/recipe/recipe.h"
#include "tovo/resolver/manifest.h"

namespace tovo::cli {

// Success, or the first failed check.
base::Status Verify(const resolver::Manifest& m);

// The same checks; on success `forms` holds each node's canonical form, in node
// order, for callers that write them.
base::Status Verify(const resolver::Manifest& m, std::vector<recipe::CanonicalForm>* forms);

}  // namespace tovo::cli

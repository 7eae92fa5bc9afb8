// Verification of a resolved manifest before anything of it is printed, compiled
// or written: digest, node identities, content hashes, closed roots and edges.
#pragma once

#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "tovo/recipe/recipe.h"
#include "tovo/resolver/manifest.h"

namespace tovo::cli {

// Success, or the first failed check.
base::Status Verify(const resolver::Manifest& m);

// The same checks; on success `forms` holds each node's canonical form, in node
// order, for callers that write them.
base::Status Verify(const resolver::Manifest& m, std::vector<recipe::CanonicalForm>* forms);

// Whether a verified manifest answers the resolve request `target`: when it asked
// for a recipe by reference, every root must be that recipe, at the pinned
// version when one was asked for. A short code or a composition is the
// registry's to map. Fails with "missing resolved root".
base::Status VerifyAnswers(const resolver::Manifest& m, const base::json::Object& target);

}  // namespace tovo::cli

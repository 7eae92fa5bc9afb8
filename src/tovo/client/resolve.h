// Resolve targets: how the inputs of the read commands (references, registry
// links, short codes, compositions) become the body of POST /resolve.
#pragma once

#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "tovo/client/client.h"
#include "tovo/resolver/manifest.h"

namespace tovo::client {

// An object with exactly one member: "ref", "code" or "composition". Makes no request.
base::Result<base::json::Object> Target(const Client& c, std::string_view input);

// POST /resolve with the input's target into `out`; a bare word that the registry
// answers with 404 is tried once more as a short code. Does not verify. When
// `answered` is given, it receives the target whose answer filled `out`.
base::Status Resolve(const Client& c, const base::Context& ctx, std::string_view input,
                     resolver::Manifest& out, base::json::Object* answered = nullptr);

}  // namespace tovo::client

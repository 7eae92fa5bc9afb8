// Handlers of the read commands that work on a resolved recipe graph.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "tovo/cli/cli.h"

namespace tovo::cli {

base::Status inspect(const base::Context& ctx, CLI& cli);
base::Status compose(const base::Context& ctx, CLI& cli);
base::Status explain(const base::Context& ctx, CLI& cli);
base::Status resolve(const base::Context& ctx, CLI& cli);
base::Status context(const base::Context& ctx, CLI& cli);
base::Status pull(const base::Context& ctx, CLI& cli);

}  // namespace tovo::cli

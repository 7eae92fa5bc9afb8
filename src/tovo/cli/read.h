// Handlers of the read commands that work on a resolved recipe graph.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "tovo/cli/cli.h"

namespace tovo::cli {

base::Status InspectCommand(const base::Context& ctx, CLI& cli);
base::Status ComposeCommand(const base::Context& ctx, CLI& cli);
base::Status ExplainCommand(const base::Context& ctx, CLI& cli);
base::Status ResolveCommand(const base::Context& ctx, CLI& cli);
base::Status ContextCommand(const base::Context& ctx, CLI& cli);
base::Status PullCommand(const base::Context& ctx, CLI& cli);

}  // namespace tovo::cli

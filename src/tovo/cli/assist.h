// The `assist` write command: ask the registry's assistant for guidance on a task.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "tovo/cli/cli.h"

namespace tovo::cli {

base::Status AssistCommand(const base::Context& ctx, CLI& cli);

}  // namespace tovo::cli

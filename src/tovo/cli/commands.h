// Handlers of the commands, one per command word.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "tovo/cli/cli.h"

namespace tovo::cli {

base::Status SearchCommand(const base::Context& ctx, CLI& cli);

}  // namespace tovo::cli

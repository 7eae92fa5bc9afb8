// The `import` write command: validate a lesson pack locally, upload every file
// of it, print the registry's import report.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "tovo/cli/cli.h"

namespace tovo::cli {

base::Status ImportCommand(const base::Context& ctx, CLI& cli);

}  // namespace tovo::cli

// The `finding` write command: submit, list, history, transition, correction, fold.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "tovo/cli/cli.h"

namespace tovo::cli {

base::Status FindingCommand(const base::Context& ctx, CLI& cli);

}  // namespace tovo::cli

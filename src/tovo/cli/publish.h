// The `publish` write command: a recipe file, or an exact reference with --expected-revision.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "tovo/cli/cli.h"

namespace tovo::cli {

base::Status PublishCommand(const base::Context& ctx, CLI& cli);

}  // namespace tovo::cli

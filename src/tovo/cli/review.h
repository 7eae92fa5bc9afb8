// The `review` write command: add FILE, list REF, freshness REF, due.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "tovo/cli/cli.h"

namespace tovo::cli {

base::Status ReviewCommand(const base::Context& ctx, CLI& cli);

}  // namespace tovo::cli

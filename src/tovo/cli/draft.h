// The `draft` write command: create FILE, edit FILE, inspect REF, delete REF.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "tovo/cli/cli.h"

namespace tovo::cli {

base::Status DraftCommand(const base::Context& ctx, CLI& cli);

}  // namespace tovo::cli

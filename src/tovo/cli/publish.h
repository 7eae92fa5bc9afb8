// The request builder of the `publish` write command: a recipe file, or an exact
// reference with --expected-revision.
#pragma once

#include "base/error.h"
#include "tovo/cli/subcommand.h"

namespace tovo::cli {

base::Result<Request> Publish(const Call& call);

}  // namespace tovo::cli

// The request builders of the `draft` write command: create FILE, edit FILE,
// inspect REF, delete REF.
#pragma once

#include "base/error.h"
#include "tovo/cli/subcommand.h"

namespace tovo::cli {

base::Result<Request> DraftCreate(const Call& call);
base::Result<Request> DraftEdit(const Call& call);
base::Result<Request> DraftInspect(const Call& call);
base::Result<Request> DraftDelete(const Call& call);

}  // namespace tovo::cli

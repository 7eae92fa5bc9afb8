// The request builders of the `finding` write command: submit FILE, list [REF],
// history ID, transition FILE, correction FILE, fold FILE.
#pragma once

#include "base/error.h"
#include "tovo/cli/subcommand.h"

namespace tovo::cli {

base::Result<Request> FindingList(const Call& call);
base::Result<Request> FindingHistory(const Call& call);
base::Result<Request> FindingSubmit(const Call& call);
// transition, correction and fold: the file's JSON sent to "/findings/" + the word.
base::Result<Request> FindingChange(const Call& call);

}  // namespace tovo::cli

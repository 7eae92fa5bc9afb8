// The request builders of the `review` write command: add FILE, list REF,
// freshness REF, due.
#pragma once

#include "base/error.h"
#include "tovo/cli/subcommand.h"

namespace tovo::cli {

base::Result<Request> ReviewAdd(const Call& call);
base::Result<Request> ReviewDue(const Call& call);
// list and freshness: the reviews or the freshness of one exact reference.
base::Result<Request> ReviewOfRef(const Call& call);

}  // namespace tovo::cli

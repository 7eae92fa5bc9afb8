// `tovo-agent hook`: in hook mode, publishes queued candidates that have not been
// attempted yet, in the byte order of their file names, at most ten a run.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "companion/core/config.h"

namespace companion::hook {

// The most candidates one run hands to `share`.
inline constexpr std::size_t kSharesPerRun = 10;

// Whether a queue entry named `name` is a queued candidate: its extension, the text
// after its last "." where the name does not begin with that ".", is exactly "json".
bool IsCandidateName(std::string_view name);

// {"shared":0,"status":"disabled"} outside hook mode; otherwise the share results of
// this run, {"outcomes":[...],"status":"processed"}. The first failing share ends the
// run with its message.
base::Result<base::json::Value> Hook(const core::App& app);

}  // namespace companion::hook

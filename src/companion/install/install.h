// `tovo-agent install`: the host selection, the plan of every file an installation
// writes (default configuration and credentials, the agents' files, both programs,
// the installation record), the write phase and the summary.
#pragma once

#include <span>
#include <string>

#include "base/error.h"
#include "base/sink.h"
#include "companion/core/env.h"

namespace companion::install {

// `arguments` follow the word "install". The prompt goes to `err` and the selection
// is read from `stdin_fd` when "--hosts" is not given; the summary goes to `out`.
base::Status Install(std::span<const std::string> arguments, const core::Env& env, int stdin_fd,
                     base::Sink& out, base::Sink& err);

}  // namespace companion::install

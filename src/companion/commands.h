// The entry of tovo-agent: the command word, the configuration load, dispatch to the
// command's component and the one result line on standard output.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/sink.h"
#include "companion/core/env.h"

namespace companion {

inline constexpr std::string_view kUsage =
    "tovo-agent: /tl companion\n"
    "search QUERY | inspect REF | context REF | prepare < candidate.json | share DIGEST | mode "
    "manual|hook | hook | mcp\n"
    "install [--hosts codex,claude,pi|none] [--home PATH]\n"
    "Default config: ~/.config/tovo-agent/config.json; override with TOVO_AGENT_CONFIG. Hooks are "
    "opt-in; hook never reads stdin/transcripts.\n";

// The most the `prepare` command takes from standard input.
inline constexpr std::size_t kCandidateLimit = 65536;

// Reads `fd` to its end, but never more than one byte past the candidate limit.
base::Result<std::string> ReadCandidate(int fd);

// Runs one command. `args` are the arguments after the program name; standard input
// is read only by the commands that need it, standard error written only by the
// installer's prompt. Returns the error message to report.
base::Status Run(std::span<const std::string> args, const core::Env& env, int stdin_fd,
                 base::Sink& out, base::Sink& err);

}  // namespace companion

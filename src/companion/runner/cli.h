// The client runner: the only way the companion reaches the registry. It runs
// `tovo` once as a child with one command and one value, under fixed bounds of
// time and output, and returns the one JSON document that the client printed.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "companion/core/config.h"

namespace companion::runner {

// The largest response the client may give; one byte more is refused.
inline constexpr std::size_t kOutputLimit = 2097152;
// How long the child may run, from just after its start; exactly this is allowed.
inline constexpr std::chrono::nanoseconds kTimeLimit = std::chrono::seconds(15);
// The longest wait between two looks at the child.
inline constexpr std::chrono::milliseconds kPollInterval{10};

// Runs `config.tovo_bin` with `command`, `value`, "--json", "--timeout" and "10s";
// standard input and error on the null device, standard output into a private
// response buffer in the queue that is removed again on every path. Returns the
// parsed response, or one fixed message that never repeats the client's words.
// The child runs tied to the companion (it and what it starts die with it); a
// SIGTERM, SIGINT or SIGHUP during the run kills them and removes the buffer, then
// ends the companion by that signal. Each run first removes the buffers that killed
// companions left behind.
base::Result<base::json::Value> Cli(const core::App& app, std::string_view command,
                                    std::string_view value);

}  // namespace companion::runner

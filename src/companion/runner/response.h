// The response buffer: its name in the queue, and reading the client's answer
// back from it within the output bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "base/error.h"
#include "base/json.h"

namespace companion::runner {

// "call-", the process id, "-" and the nanoseconds since the Unix epoch at `now`;
// a clock set before the epoch counts as 0 (exclusive creation still keeps two
// buffers apart).
std::string BufferName(pid_t pid, std::chrono::system_clock::time_point now);

// The parsed content of the buffer at `path`: "response unavailable" when it cannot
// be opened or read, "registry response too large" past the output bound (nothing
// beyond one byte more is read), else the value or "invalid JSON".
base::Result<base::json::Value> ReadBack(const std::string& path);

}  // namespace companion::runner

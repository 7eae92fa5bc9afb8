// Response buffers that no run holds: those of a companion that was killed during a
// run. A run locks its buffer from just after creating it to its end, and the lock
// goes with the process, so a later run can tell a leftover from a buffer in use.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file.h"

namespace companion::runner {

// Age past which an unlocked buffer is a leftover whatever its name says: well
// beyond the time bound of a run.
inline constexpr std::chrono::seconds kLeftoverAge{60};

// The creator's process id in a buffer name ("call-" PID "-" NANOSECONDS), or
// nullopt for any other name.
std::optional<pid_t> BufferCreator(std::string_view name);

// Takes the lock of this run's buffer at `path` and keeps it for as long as the
// descriptor lives. Fails with "cannot open response buffer" when the buffer cannot
// be opened, or when a later run's clean-up removed it before the lock was taken.
base::Result<base::Fd> HoldBuffer(const std::string& path);

// Removes every "call-" file of `queue` that is a regular file, that no run holds
// locked, and whose creator no longer runs (or is this process, which runs one
// client at a time and none at this point), or that was last written more than
// kLeftoverAge before `now`. A buffer still locked is never removed; failures are
// ignored.
void RemoveLeftoverBuffers(const std::string& queue, std::chrono::system_clock::time_point now);

}  // namespace companion::runner

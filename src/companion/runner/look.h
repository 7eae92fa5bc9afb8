// One look at a running client child: the output bound, then the time bound,
// then whether the child has ended, always in this order.
#pragma once

#include <chrono>
#include <string>

#include "base/process.h"

namespace companion::runner {

enum class Look {
  kRunning,       // no bound passed and the child still runs
  kSucceeded,     // the child ended with exit status 0 (and is reaped)
  kFailed,        // the child ended otherwise: a non-zero status or a signal
  kBound,         // the buffer is past the output bound or the time is up
  kUnobservable,  // asking whether the child ended failed
};

// A buffer whose status cannot be taken counts as within the bound for this look.
// A child that has already ended is still reported past a bound that it passed.
Look LookAt(const std::string& buffer, std::chrono::nanoseconds elapsed, base::Child& child);

// Sleeps until the child ends or `wake_fd` (if not -1) turns readable, or at most
// one poll interval.
void AwaitEnd(const base::Child& child, int wake_fd);

}  // namespace companion::runner

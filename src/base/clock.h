// The wall clock as the decimal nanoseconds since the Unix epoch, for names that
// must differ between runs.
#pragma once

#include <ctime>
#include <string>

namespace base {

// Seconds times 1,000,000,000 plus the nanoseconds of `t`, in decimal, formed as
// text so that no product can overflow; "0" for a time before the epoch.
std::string EpochNanos(const timespec& t);

// EpochNanos of the wall clock now ("0" when it cannot be read).
std::string EpochNanosNow();

}  // namespace base

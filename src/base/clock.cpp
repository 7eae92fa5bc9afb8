/*
 * Formats a timespec as decimal nanoseconds: the seconds, then the nanoseconds padded to nine
 * digits.
 */
#include "base/clock.h"

#include <cstdio>

namespace base {

std::string EpochNanos(const timespec& t) {
  if (t.tv_sec < 0 || t.tv_nsec < 0 || t.tv_nsec >= 1000000000) return "0";
  // No seconds means no padding: {0, 5} gives "5", not "000000005".
  if (t.tv_sec == 0) return std::to_string(t.tv_nsec);
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, "%09ld", static_cast<long>(t.tv_nsec));
  return std::to_string(t.tv_sec) + fraction;
}

std::string EpochNanosNow() {
  timespec t;
  if (::clock_gettime(CLOCK_REALTIME, &t) != 0) return "0";
  return EpochNanos(t);
}

}  // namespace base

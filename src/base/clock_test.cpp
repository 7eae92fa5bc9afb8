#include "base/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// Checks EpochNanos on zero, on fractions that need padding, on the largest time_t (whose
// nanosecond count exceeds 64 bits) and on times before the epoch, which give "0".
TEST(EpochNanos, SecondsAndFractionWithoutOverflow) {
  struct Case {
    timespec t;
    const char* want;
  };
  constexpr auto kMax = std::numeric_limits<time_t>::max();
  const Case cases[] = {
      {{0, 0}, "0"},
      {{0, 5}, "5"},
      {{1, 5}, "1000000005"},
      {{1765000000, 123456789}, "1765000000123456789"},
      // Beyond the range of a 64-bit count of nanoseconds.
      {{kMax, 999999999}, "9223372036854775807999999999"},
      // Before the epoch.
      {{-1, 0}, "0"},
      {{-1, 999999999}, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::EpochNanos(c.t), c.want) << c.t.tv_sec << " " << c.t.tv_nsec;
  }
}

}  // namespace

/*
 * Checks which duration texts ParseDuration accepts, with the nanoseconds they give, and which it
 * refuses.
 */
#include "base/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace base {
namespace {

using std::chrono::nanoseconds;

struct Good {
  const char* text;
  std::int64_t ns;
};

TEST(ParseDuration, Accepts) {
  constexpr std::int64_t kS = 1'000'000'000;
  // The largest value is exact in every form. For example, 2562047h47m16.854775807s is 9223372036
  // s plus a fraction of 854775807 over a scale of 1e9, and unit / scale is exactly 1.0. For
  // 0.3333333333h, the fraction 3333333333 at scale 1e10 times 3.6e12 ns truncates to
  // 1199999999880.
  const Good cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"0s", 0},
      {"90s", 90 * kS},
      {"1m30s", 90 * kS},
      {"5m", 300 * kS},
      {"1.5h", 5400 * kS},
      {"-1s", -kS},
      {"+2ms", 2'000'000},
      {".5s", kS / 2},
      {"1.s", kS},
      {"1.0s", kS},
      {"10ns", 10},
      {"3us", 3000},
      {"3\xC2\xB5s", 3000},  // micro sign
      {"3\xCE\xBCs", 3000},  // Greek mu
      {"1h1m1s1ms1us1ns", 3661 * kS + 1'001'001},
      {"1s1s", 2 * kS},  // units may repeat
      {"0.000000001s", 1},
      {"0.0000000001s", 0},               // below a nanosecond truncates
      {"1.0000000000000000000001s", kS},  // long fractions stop gaining precision
      {"0.3333333333h", 1'199'999'999'880},
      {"9223372036854775807ns", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<std::int64_t>::min()},
      {"2562047h47m16.854775807s", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    auto d = ParseDuration(c.text);
    ASSERT_TRUE(d.has_value()) << c.text;
    EXPECT_EQ(d->count(), c.ns) << c.text;
  }
}

TEST(ParseDuration, Refuses) {
  // The sum case: the first term alone reaches 2^63, so the second fails the check v > kLimit -
  // total before anything is added.
  const char* cases[] = {
      "",
      "-",
      "+",
      "30",  // number without a unit
      "00",
      "1s30",  // trailing number without a unit
      "s",
      ".s",
      "-.s",
      ".",
      "1d",  // unknown unit
      "1S",
      "1sec",
      "1 s",
      " 1s",
      "1s ",
      "--1s",
      "1..5s",
      "1e3s",
      "9223372036854775808ns",  // one past int64
      "-9223372036854775809ns",
      "9223372036854775807ns1ns",
      "9223372036854775808ns9223372036854775808ns",  // the sum must not wrap
      "2562048h",
      "99999999999999999999s",
      "\xC2\xB5s",
  };
  // The text is quoted in the message so that empty and space-padded cases stay visible.
  for (const char* c : cases) EXPECT_FALSE(ParseDuration(c).has_value()) << '"' << c << '"';
}

}  // namespace
}  // namespace base

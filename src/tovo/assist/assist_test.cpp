/*
 * Checks the assist records against their text forms. It covers the round trip of RFC 3339 times
 * through ParseTime and FormatTime, which JSON types a Result decode accepts, and the exact
 * compact text a Request writes.
 */
#include "tovo/assist/assist.h"

#include <gtest/gtest.h>

#include "tovo/assist/time.h"

namespace tovo::assist {
namespace {

// Lower-case t and z are read and printed upper-case. Fractions lose trailing zeros and are cut
// after nine digits, and +00:00 and -00:00 both print as Z. Calendar limits apply, including the
// February 29 leap-year rule. A missing zone, a space separator, an empty fraction, an offset
// without a colon, an hour offset of 24 and trailing text are refused.
TEST(Time, ParsesAndFormatsRfc3339) {
  struct Case {
    std::string in;
    std::string out;  // "" when refused
  } cases[] = {
      {"2026-03-04T05:06:07Z", "2026-03-04T05:06:07Z"},
      {"2026-03-04t05:06:07z", "2026-03-04T05:06:07Z"},
      {"2026-03-04T05:06:07.500Z", "2026-03-04T05:06:07.5Z"},
      {"2026-03-04T05:06:07.000Z", "2026-03-04T05:06:07Z"},
      {"2026-03-04T05:06:07.123456789123Z", "2026-03-04T05:06:07.123456789Z"},
      {"2026-03-04T05:06:07.000000001+02:30", "2026-03-04T05:06:07.000000001+02:30"},
      {"2026-03-04T05:06:07-07:00", "2026-03-04T05:06:07-07:00"},
      {"2026-03-04T05:06:07+00:00", "2026-03-04T05:06:07Z"},
      {"2026-03-04T05:06:07-00:00", "2026-03-04T05:06:07Z"},
      {"2026-03-04T05:06:07.25-03:30", "2026-03-04T05:06:07.25-03:30"},
      {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
      {"2023-02-29T00:00:00Z", ""},
      {"2026-13-01T00:00:00Z", ""},
      {"2026-01-01T24:00:00Z", ""},
      {"2026-01-01T00:60:00Z", ""},
      {"2026-01-01T00:00:60Z", ""},
      {"2026-01-01T00:00:00", ""},
      {"2026-01-01 00:00:00Z", ""},
      {"2026-01-01T00:00:00.Z", ""},
      {"2026-01-01T00:00:00+0100", ""},
      {"2026-01-01T00:00:00+24:00", ""},
      {"2026-01-01T00:00:00Zx", ""},
      {"2026-01-01", ""},
      {"26-01-01T00:00:00Z", ""},
      {"", ""},
  };
  // An empty expected output marks an input that must be refused.
  for (const auto& c : cases) {
    auto t = ParseTime(c.in);
    if (c.out.empty()) {
      EXPECT_FALSE(t) << c.in;
    } else {
      ASSERT_TRUE(t) << c.in;
      EXPECT_EQ(FormatTime(*t), c.out) << c.in;
    }
  }
  // Formatting does not change the fields, so this shows a default Time holds year 1, month 1, day
  // 1, zero time and a zero offset.
  EXPECT_EQ(FormatTime(Time{}), "0001-01-01T00:00:00Z");
}

// Members of the wrong JSON type refuse the whole result.
TEST(Result, DecodeRefusesWrongTypes) {
  struct Case {
    std::string data;
    bool ok;
  } cases[] = {
      {"null", true},
      {"{}", true},
      {R"({"execution":{"temperature":1,"max_output_tokens":-2,"generated_at":null}})", true},
      {R"({"citations":null,"bundle":null,"execution":null})", true},
      {"[]", false},
      {R"({"guidance":1})", false},
      {R"({"citations":"a"})", false},
      {R"({"citations":[1]})", false},
      {R"({"bundle":[]})", false},
      {R"({"bundle":{"tokens":"3"}})", false},
      {R"({"execution":{"temperature":"1"}})", false},
      {R"({"execution":{"temperature":0.5}})", false},
      {R"({"execution":{"max_output_tokens":1e3}})", false},
      {R"({"execution":{"generated_at":"yesterday"}})", false},
      {R"({"execution":{"generated_at":5}})", false},
      {R"({"execution":{"model":false}})", false},
  };
  for (const auto& c : cases) {
    // Every input is valid JSON, so a false decode comes only from a member's type, not from
    // parsing.
    auto value = base::json::Read(c.data);
    ASSERT_TRUE(value) << c.data;
    Result r;
    EXPECT_EQ(base::json::Decode(*value, r), c.ok) << c.data;
  }
}

TEST(Request, WritesTaskThenOptions) {
  Request r;
  r.task = "fix the retry";
  r.options.language = "go";
  r.options.code_context = "x <y>";
  EXPECT_EQ(
      base::json::ToJson(r, base::json::Escape::Print, base::json::Layout::Compact),
      R"({"task":"fix the retry","options":{"language":"go","code_context":"x \u003cy\u003e",)"
      R"("token_budget":6000,"tokenizer":"","format":""}})");
}

}  // namespace
}  // namespace tovo::assist

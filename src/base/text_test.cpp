#include "base/text.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ParseInteger, Grammar) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"+200", 200},
      {"-5", -5},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << c.text;
}

TEST(TrimSpace, UnicodeWhiteSpace) {
  EXPECT_EQ(TrimSpace(" \t\u2028a b\u00a0\u3000\n"), "a b");
  EXPECT_EQ(TrimSpace("\u200bx\u200b"), "\u200bx\u200b");  // zero width space is no white space
  EXPECT_EQ(TrimSpace("\u2029"), "");
  EXPECT_TRUE(HasSpace("a\u205fb"));
  EXPECT_FALSE(HasSpace("a\u200bb"));
}

}  // namespace
}  // namespace base

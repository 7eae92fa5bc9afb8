/*
 * Table-driven tests of the text readers: the integer grammar at both 64-bit limits, terminal
 * escaping of control characters and of bytes outside UTF-8, the short and hex forms of
 * AppendAsciiEscape in both hex cases, and trimming and finding of Unicode white space.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ParseInteger, Grammar) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // Both 64-bit limits parse and one past INT64_MAX is refused. Leading zeros are accepted. A
  // second sign, a sign with no digits, any blank, an exponent or a hex prefix makes the whole
  // text invalid.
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

TEST(EscapeControls, EveryControlCharacterAndNothingElse) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text, with \\ and \"quotes\"", "plain text, with \\ and \"quotes\""},
      {std::string("a\0b", 3), "a\\u0000b"},
      {"line\nfeed\rreturn\ttab\abell", "line\\u000afeed\\u000dreturn\\u0009tab\\u0007bell"},
      {"\x1b[31mred\x1b[0m", "\\u001b[31mred\\u001b[0m"},
      {"\x1f \x7f ~", "\\u001f \\u007f ~"},
      // C1 controls are two bytes in UTF-8; their neighbours stay.
      {"\u0080 \u0085 \u009b \u009f \u00a0 \u00e9",
       "\\u0080 \\u0085 \\u009b \\u009f \u00a0 \u00e9"},
      {"\u2028 \U0001F600", "\u2028 \U0001F600"},
      // Bytes that are no UTF-8 (a lone C1 byte among them) are shown as bytes.
      {"\x9b\xff\xc3", "\\x9b\\xff\\xc3"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeControls(c.text), c.shown) << c.text;
}

TEST(AppendAsciiEscape, ShortEscapesElseHexInEitherCase) {
  struct Case {
    char c;
    std::string lower;
    std::string upper;
  };
  const Case cases[] = {
      {'"', "\\\"", "\\\""},          {'\\', "\\\\", "\\\\"},       {'\b', "\\b", "\\b"},
      {'\f', "\\f", "\\f"},           {'\n', "\\n", "\\n"},         {'\r', "\\r", "\\r"},
      {'\t', "\\t", "\\t"},           {'\0', "\\u0000", "\\u0000"}, {'\x1b', "\\u001b", "\\u001B"},
      {'\x7f', "\\u007f", "\\u007F"}, {'<', "\\u003c", "\\u003C"},
  };
  for (const Case& c : cases) {
    const auto b = static_cast<unsigned char>(c.c);
    // Starting from "x" checks that the escape is appended after the existing text rather than
    // replacing it. The upper-case run below starts from an empty string instead.
    std::string out = "x";
    AppendAsciiEscape(out, b, HexCase::Lower);
    EXPECT_EQ(out, "x" + c.lower) << int(b);
    out.clear();
    AppendAsciiEscape(out, b, HexCase::Upper);
    EXPECT_EQ(out, c.upper) << int(b);
  }
}

TEST(TrimSpace, UnicodeWhiteSpace) {
  // The line separator U+2028, the no-break space U+00A0 and the ideographic space U+3000 all
  // count as white space, so they are trimmed, while the inner blank stays.
  EXPECT_EQ(TrimSpace(" \t\u2028a b\u00a0\u3000\n"), "a b");
  EXPECT_EQ(TrimSpace("\u200bx\u200b"), "\u200bx\u200b");  // zero width space is no white space
  EXPECT_EQ(TrimSpace("\u2029"), "");
  EXPECT_TRUE(HasSpace("a\u205fb"));
  EXPECT_FALSE(HasSpace("a\u200bb"));
}

}  // namespace
}  // namespace base

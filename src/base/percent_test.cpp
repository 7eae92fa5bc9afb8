#include "base/percent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text.h"

namespace base {
namespace {

TEST(HexDigitValue, EveryByte) {
  for (int c = -1; c < 256; ++c) {
    int want = -1;
    if (c >= '0' && c <= '9') want = c - '0';
    if (c >= 'a' && c <= 'f') want = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') want = c - 'A' + 10;
    EXPECT_EQ(HexDigitValue(c), want) << c;
  }
  EXPECT_EQ(HexDigitValue('\xC6'), -1);  // a byte past ASCII, as a signed char
}

// The readings agree on every good escape and differ on a "%" that two hex digits
// do not follow, which the lenient one keeps and the strict one refuses, and on
// "+", which a form value reads as a blank.
TEST(PercentDecode, Readings) {
  struct Case {
    std::string_view text;
    std::string_view lenient;
    std::string_view form;              // lenient, "+" as a blank
    std::optional<std::string> strict;  // nullopt: refused
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"plain", "plain", "plain", "plain"},
      {"%41%62%7a%7A", "Abzz", "Abzz", "Abzz"},
      {"%00", std::string_view("\0", 1), std::string_view("\0", 1), std::string("\0", 1)},
      {"%C3%A9", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
      {"%ff", "\xFF", "\xFF", "\xFF"},
      {"a+b%2B", "a+b+", "a b+", "a+b+"},
      {"%", "%", "%", std::nullopt},
      {"%4", "%4", "%4", std::nullopt},
      {"x%41", "xA", "xA", "xA"},
      {"%4G", "%4G", "%4G", std::nullopt},
      {"%G4", "%G4", "%G4", std::nullopt},
      {"%%41", "%A", "%A", std::nullopt},
      {"%2541", "%41", "%41", "%41"},  // decoded once only
      {"100%", "100%", "100%", std::nullopt},
      {"+%+", "+%+", " % ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(PercentDecode(c.text), c.lenient);
    EXPECT_EQ(PercentDecode(c.text, Plus::kBlank), c.form);
    EXPECT_EQ(PercentDecodeStrict(c.text), c.strict);
  }
}

}  // namespace
}  // namespace base

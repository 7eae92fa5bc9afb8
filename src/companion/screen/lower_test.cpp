#include "companion/screen/lower.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>

namespace companion::screen {
namespace {

std::string IcuLower(const std::string& s) {
  std::string out;
  icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

TEST(Lower, FullMappings) {
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"", ""},
      {"MiXeD 123 :/@", "mixed 123 :/@"},
      {"ÉCOLE", "école"},
      {"ΟΔΟΣ", "οδος"},          // final sigma at the end
      {"ΟΔΟΣ ΕΝΑ", "οδος ενα"},  // and at the end of a word
      {"ΣΑΣ", "σας"},            // medial, then final
      {"İ", "i\xcc\x87"},        // one letter becomes two: no Turkish rule at the root
      {"I", "i"},
      {"ẞ", "ß"},
      {std::string("A\0B", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    std::optional<std::string> got = Lower(c.text);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
    EXPECT_EQ(*got, IcuLower(c.text)) << c.text;
  }
}

}  // namespace
}  // namespace companion::screen

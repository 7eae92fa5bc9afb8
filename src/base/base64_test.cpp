#include "base/base64.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// Checks round trips for each padding length and for bytes outside ASCII. Also checks that
// decoding refuses missing or extra padding, URL-safe letters, white space and padding before the
// end.
TEST(Base64Test, EncodesWithPaddingAndDecodesBack) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {"<&>\n", "PCY+Cg=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64(c.bytes), c.text);
    EXPECT_EQ(DecodeBase64(c.text), c.bytes);
  }
}

TEST(Base64Test, RefusesTextOutsideTheStandardForm) {
  for (const char* text : {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm-v", "Zm_v", "=Zm9", "Zg==Zg=="}) {
    EXPECT_EQ(DecodeBase64(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace base

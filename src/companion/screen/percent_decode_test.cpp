#include <gtest/gtest.h>

#include <string>

#include "companion/screen/screen.h"

namespace companion::screen {
namespace {

TEST(PercentDecode, Cases) {
  struct Case {
    std::string text;
    std::string want;  // the decoded text, or the message
    bool ok;
  };
  const Case cases[] = {
      {"", "", true},
      {"%41", "A", true},
      {"%c3%a9 and %C3%A9", "\xc3\xa9 and \xc3\xa9", true},
      {"a+b", "a+b", true},
      {"%2541", "%41", true},  // one pass: a decoded "%" is not decoded again
      {"%00%0d", std::string("\0\r", 2), true},
      {"https://docs.example.org/a b", "https://docs.example.org/a b", true},
      {"abc%", "invalid URL encoding", false},
      {"abc%4", "invalid URL encoding", false},
      {"%4g", "invalid URL encoding", false},
      {"%g4", "invalid URL encoding", false},
      {"%+1", "invalid URL encoding", false},
      {"% 41", "invalid URL encoding", false},
      {"%%41", "invalid URL encoding", false},
      {"%\xc3\xa9", "invalid URL encoding", false},
      {"%ff", "invalid URL text", false},
      {"%c3", "invalid URL text", false},
      {"%ed%a0%80", "invalid URL text", false},  // an encoded surrogate
      // The first bad sequence from the left decides; the UTF-8 test comes last.
      {"%ff%zz", "invalid URL encoding", false},
  };
  for (const Case& c : cases) {
    base::Result<std::string> got = PercentDecode(c.text);
    ASSERT_EQ(got.has_value(), c.ok) << c.text;
    EXPECT_EQ(c.ok ? *got : got.error().text, c.want) << c.text;
  }
}

}  // namespace
}  // namespace companion::screen

// Replacing invalid UTF-8: one U+FFFD for each byte that starts no valid sequence.
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace base::utf8 {
namespace {

TEST(ToValid, ReplacesEachBadByte) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"/tmp/q\xc3\xa9", "/tmp/q\xc3\xa9"},
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"\xc3", "\xef\xbf\xbd"},
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(ToValid(c.in), c.out);
}

}  // namespace
}  // namespace base::utf8

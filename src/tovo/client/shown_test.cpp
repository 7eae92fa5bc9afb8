#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tovo/client/client.h"

namespace tovo::client {
namespace {

// Builds a client holding the token to redact and returns Shown of the text.
std::string ShownWith(const std::string& token, const std::string& text) {
  auto c = Client::New("http://127.0.0.1:1", token, std::chrono::seconds(1));
  EXPECT_TRUE(c.has_value());
  return c->Shown(text);
}

// A token longer than "[redacted]" is replaced in place; a shorter one into a copy.
TEST(Shown, RedactsTokensOfAnyLength) {
  struct Case {
    std::string token, text, shown;
  };
  // Matches run left to right without overlap: in the 18-character ababab... text, the
  // 12-character token covers the first 12, leaving ababab.
  const Case cases[] = {
      {"tl_AMuchLongerSecret", "tl_AMuchLongerSecret", "[redacted]"},
      {"tl_AMuchLongerSecret", "a tl_AMuchLongerSecrettl_AMuchLongerSecret\x01 b",
       "a [redacted][redacted]\\u0001 b"},
      {"tl_AMuchLongerSecret", "no token here", "no token here"},
      {"abababababab", "ababababababababab", "[redacted]ababab"},
      {"0123456789", "x0123456789y0123456789", "x[redacted]y[redacted]"},
      {"s", "sis", "[redacted]i[redacted]"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShownWith(c.token, c.text), c.shown) << c.text;
  const std::string long_text(1 << 20, 'x');
  EXPECT_EQ(ShownWith("tl_AMuchLongerSecret", long_text + "tl_AMuchLongerSecret"),
            long_text + "[redacted]");
}

}  // namespace
}  // namespace tovo::client

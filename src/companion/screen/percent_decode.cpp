// Percent-decoding of a documentation URL as written, for the private-term test:
// one pass, "+" kept, and a result that must be UTF-8.
#include "base/utf8.h"
#include "companion/screen/screen.h"

namespace companion::screen {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

base::Result<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) return base::Fail("invalid URL encoding");
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (!base::utf8::Valid(out)) return base::Fail("invalid URL text");
  return out;
}

}  // namespace companion::screen

// Percent-decoding of a documentation URL as written, for the private-term test:
// the strict reading (a bad escape is refused), "+" kept, and a result that must
// be UTF-8.
#include "base/percent.h"
#include "base/utf8.h"
#include "companion/screen/screen.h"

namespace companion::screen {

base::Result<std::string> PercentDecode(std::string_view text) {
  auto out = base::PercentDecodeStrict(text);
  if (!out) return base::Fail("invalid URL encoding");
  if (!base::utf8::Valid(*out)) return base::Fail("invalid URL text");
  return std::move(*out);
}

}  // namespace companion::screen

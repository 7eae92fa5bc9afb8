// The browser-style URL parser: any input parses or is refused without fault, and a
// parsed URL's serialisation is ASCII and parses again to the same URL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/whatwg_url.h"
#include "support.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto url = base::whatwg::Parse(fuzz::Text(data, size));
  if (!url) return 0;
  const std::string href = url->href();
  for (unsigned char c : href) Check(c >= 0x20 && c < 0x7f, "a serialised URL is printable ASCII");
  auto again = base::whatwg::Parse(href);
  Check(again.has_value(), "a serialised URL parses");
  Check(again->href() == href, "a serialised URL serialises to itself");
  Check(again->scheme == url->scheme && again->username == url->username &&
            again->password == url->password && again->host == url->host &&
            again->port == url->port && again->path == url->path && again->query == url->query &&
            again->fragment == url->fragment && again->opaque_path == url->opaque_path,
        "a serialised URL parses to the same parts");
  Check(again->origin_serialization() == url->origin_serialization(), "the origin stays");
  return 0;
}

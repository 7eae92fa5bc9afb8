/*
 * Reads the whole text of a JSON number as a 64-bit integer.
 */
#include "base/record.h"

namespace base::json {

bool ParseInt64(std::string_view text, std::int64_t& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, out);
  // A fraction, an exponent or an overflow fails.
  return ec == std::errc() && p == end;
}

}  // namespace base::json

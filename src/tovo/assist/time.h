// A point in time as RFC 3339 text: read strictly, written back with the offset it
// was received in ("Z" for UTC) and the fraction of seconds without trailing zeros.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"

namespace tovo::assist {

struct Time {
  // The wall-clock fields at the given offset. The zero value is 0001-01-01 UTC.
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::uint32_t nanos = 0;  // fraction of the second, truncated to nine digits
  int offset_minutes = 0;   // east of UTC

  bool operator==(const Time&) const = default;
};

// Parses RFC 3339 date-time text; nullopt when the text is not one.
std::optional<Time> ParseTime(std::string_view text);
// RFC 3339 text with at most nine fraction digits and no trailing zeros.
std::string FormatTime(const Time& t);

}  // namespace tovo::assist

namespace base::json {

// Written as RFC 3339 text; a missing or null member leaves the zero time, any
// other value than RFC 3339 text refuses the record.
template <>
struct Codec<tovo::assist::Time> {
  static void Encode(Writer& w, const tovo::assist::Time& t) {
    w.String(tovo::assist::FormatTime(t));
  }
  template <Source S>
  static bool Decode(const S& v, tovo::assist::Time& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    auto t = tovo::assist::ParseTime(v.as_string());
    if (!t) return false;
    out = *t;
    return true;
  }
  static bool Empty(const tovo::assist::Time& t) { return t == tovo::assist::Time{}; }
};

}  // namespace base::json

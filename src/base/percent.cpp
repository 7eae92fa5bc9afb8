/*
 * Both readings share one loop that copies bytes, turns each "%HH" into a byte and, for form
 * values, "+" into a blank. The strict flag only decides whether a "%" without two hex digits is
 * kept or ends the decode.
 */
#include "base/percent.h"

#include "base/text.h"

namespace base {
namespace {

// Decodes `s` into `out`; false at the first bad escape when `strict`.
bool Decode(std::string_view s, bool strict, Plus plus, std::string& out) {
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      // Digits past the end count as -1.
      const int high = i + 1 < s.size() ? HexDigitValue(s[i + 1]) : -1;
      const int low = i + 2 < s.size() ? HexDigitValue(s[i + 2]) : -1;
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        // Skipping both digits decodes only once: "%2541" gives "%41".
        i += 2;
        continue;
      }
      if (strict) return false;
    }
    out.push_back(plus == Plus::kBlank && c == '+' ? ' ' : c);
  }
  return true;
}

}  // namespace

std::string PercentDecode(std::string_view s, Plus plus) {
  std::string out;
  Decode(s, /*strict=*/false, plus, out);
  return out;
}

std::optional<std::string> PercentDecodeStrict(std::string_view s) {
  std::string out;
  if (!Decode(s, /*strict=*/true, Plus::kKeep, out)) return std::nullopt;
  return out;
}

}  // namespace base

#include "base/text.h"

#include <unicode/uchar.h>

#include <charconv>
#include <limits>

#include "base/utf8.h"

namespace base {

std::optional<std::int64_t> ParseInteger(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s[0] < '0' || s[0] > '9') return std::nullopt;
  std::uint64_t mag = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), mag);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (mag > kMax + (neg ? 1 : 0)) return std::nullopt;
  if (neg) return static_cast<std::int64_t>(std::uint64_t{0} - mag);
  return static_cast<std::int64_t>(mag);
}

bool IsSpace(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

std::string_view TrimSpace(std::string_view text) {
  // Leading: decode forward.
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    std::size_t len = utf8::Decode(text.substr(begin), cp);
    if (len == 0 || !IsSpace(cp)) break;
    begin += len;
  }
  // Trailing: step back over continuation bytes to each sequence start.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    std::size_t len = utf8::Decode(text.substr(start, end - start), cp);
    if (len != end - start || !IsSpace(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool HasSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t len = utf8::Decode(text.substr(i), cp);
    if (len == 0) return false;
    if (IsSpace(cp)) return true;
    i += len;
  }
  return false;
}

}  // namespace base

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

int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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

std::string EscapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t len = c < 0x80 ? 1 : utf8::SequenceLength(text.substr(i));
    if (len == 0) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
      continue;
    }
    char32_t cp = c;
    if (len > 1) utf8::Decode(text.substr(i), cp);
    if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) {
      out += "\\u00";
      out += kHex[cp >> 4];
      out += kHex[cp & 15];
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace base

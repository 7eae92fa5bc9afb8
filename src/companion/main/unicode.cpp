/*
 * Finds and strips white space in UTF-8 text by decoding one code point at a time with
 * base::utf8::Decode and classifying each with ICU's u_isUWhiteSpace.
 */
#include "companion/main/unicode.h"

#include <unicode/uchar.h>

#include "base/utf8.h"

namespace companion {

bool is_space(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }

std::string_view trim_space(std::string_view text) {
  // Leading: decode forward.
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    std::size_t len = base::utf8::Decode(text.substr(begin), cp);
    // A zero length means nothing could be decoded, so the leading scan stops there, just as it
    // does at a non-space.
    if (len == 0 || !is_space(cp)) break;
    begin += len;
  }
  // Trailing: step back over continuation bytes to each sequence start.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    std::size_t len = base::utf8::Decode(text.substr(start, end - start), cp);
    // The decoded sequence must span exactly [start, end). For "a" followed by a three-byte space,
    // end 4 steps start back to 1, 3 bytes decode, and end becomes 1.
    if (len != end - start || !is_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool has_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t len = base::utf8::Decode(text.substr(i), cp);
    if (len == 0) return false;
    if (is_space(cp)) return true;
    i += len;
  }
  return false;
}

}  // namespace companion

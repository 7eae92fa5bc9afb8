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

namespace {

// Texts of at least this many bytes are measured before they are escaped.
constexpr std::size_t kMeasuredText = 64u << 10;

// Calls piece(text) for each run of `text` that is shown as it is and for the
// escape of each character that is not, in order.
template <class F>
void ShowPieces(std::string_view text, F&& piece) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t plain = 0;  // where the current run of plain text began
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t len = c < 0x80 ? 1 : utf8::SequenceLength(text.substr(i));
    char escape[6];
    std::size_t escaped = 0;
    if (len == 0) {
      escape[0] = '\\';
      escape[1] = 'x';
      escape[2] = kHex[c >> 4];
      escape[3] = kHex[c & 15];
      escaped = 4;
    } else {
      char32_t cp = c;
      if (len > 1) utf8::Decode(text.substr(i), cp);
      if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) {
        escape[0] = '\\';
        escape[1] = 'u';
        escape[2] = '0';
        escape[3] = '0';
        escape[4] = kHex[cp >> 4];
        escape[5] = kHex[cp & 15];
        escaped = 6;
      }
    }
    if (escaped == 0) {
      i += len;
      continue;
    }
    if (i > plain) piece(text.substr(plain, i - plain));
    piece(std::string_view(escape, escaped));
    i += len == 0 ? 1 : len;
    plain = i;
  }
  if (i > plain) piece(text.substr(plain, i - plain));
}

}  // namespace

void AppendEscapedControls(std::string& out, std::string_view text) {
  // A long text is measured first, so that it is escaped into room of its exact
  // size instead of growing (and copying itself) on the way.
  if (text.size() >= kMeasuredText) {
    std::size_t size = 0;
    ShowPieces(text, [&](std::string_view p) { size += p.size(); });
    out.reserve(out.size() + size);
  }
  ShowPieces(text, [&](std::string_view p) { out.append(p); });
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  AppendEscapedControls(out, text);
  return out;
}

}  // namespace base

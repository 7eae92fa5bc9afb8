// Small text readers shared by both programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// A base-10 signed 64-bit integer: one optional "+" or "-", then one or more
// ASCII digits, nothing else.
std::optional<std::int64_t> ParseInteger(std::string_view text);

// The value of the hexadecimal digit `c` ("0" to "9", "a" to "f" or "A" to "F"),
// or -1 for any other character or for -1 (the end mark of a reader).
int HexDigitValue(int c);

// White space in the sense of Unicode's White_Space property (ICU).
bool IsSpace(char32_t cp);

// `text` without white space at either end; `text` should be valid UTF-8.
std::string_view TrimSpace(std::string_view text);

// Whether valid UTF-8 `text` holds a white-space character anywhere.
bool HasSpace(std::string_view text);

// The case of the hex digits in an escape.
enum class HexCase { Lower, Upper };

// Appends the escape of the ASCII character `c` in the form JSON strings and TOML
// basic strings share: a backslash and a letter for the quotation mark, the
// backslash, backspace, tab, line feed, form feed and carriage return; "\u00" and
// two hex digits for any other. Which characters each format escapes stays with
// its writer.
// Inline: the JSON writer calls it on its hot path.
inline void AppendAsciiEscape(std::string& out, unsigned char c, HexCase hex) {
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default: {
      const char* digits = hex == HexCase::Lower ? "0123456789abcdef" : "0123456789ABCDEF";
      out += "\\u00";
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
}

// `text` made safe to print on a terminal as part of one line: each control
// character (U+0000 to U+001F, U+007F, U+0080 to U+009F) is written "\u" and four
// lower-case hex digits, each byte outside valid UTF-8 "\x" and two; all else stays.
std::string EscapeControls(std::string_view text);
// Appends EscapeControls(text) to `out`.
void AppendEscapedControls(std::string& out, std::string_view text);

}  // namespace base

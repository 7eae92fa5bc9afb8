// UTF-8 checks shared by both programs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

// Length of the valid UTF-8 sequence at the start of `s` (1 to 4), or 0 when the
// bytes there are not one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t SequenceLength(std::string_view s);

bool Valid(std::string_view s);

// Number of code points in valid UTF-8 text.
std::size_t CodePoints(std::string_view s);

// Decodes the sequence at the start of `s`; returns its length (0 when invalid).
std::size_t Decode(std::string_view s, char32_t& cp);

void Append(std::string& out, char32_t cp);

// `s` with each byte that does not start a valid sequence replaced by U+FFFD.
std::string ToValid(std::string_view s);

}  // namespace base::utf8

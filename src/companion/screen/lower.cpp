// Lower-casing through ICU's UTF-8 case mapper, with a plain byte loop for
// ASCII text (where the full mapping and the ASCII one agree).
#include "companion/screen/lower.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

#include <cstdint>

namespace companion::screen {

std::optional<std::string> Lower(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) break;
    out[i] = static_cast<char>(c + (static_cast<unsigned>(c - 'A') < 26 ? 32 : 0));
  }
  if (i == text.size()) return out;
  out.clear();
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  out.reserve(text.size() + text.size() / 4);
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale is the root: no language-specific rules (no Turkish dotless i),
  // but the context-dependent final sigma applies.
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                            sink, nullptr, status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

}  // namespace companion::screen

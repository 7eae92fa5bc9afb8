// Unicode default lower-casing of UTF-8 text (full mappings, final sigma), the
// one form in which private terms and screened texts are compared.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace companion::screen {

// `text` lower-cased by the root locale's full mapping; nullopt when ICU refuses
// it (ill-formed input or no memory).
std::optional<std::string> Lower(std::string_view text);

}  // namespace companion::screen

// Unicode helpers of the companion: white space in the sense of the White_Space property.
#pragma once

#include <string_view>

namespace companion {

bool is_space(char32_t cp);

// `text` without white space at either end; `text` must be valid UTF-8.
std::string_view trim_space(std::string_view text);

// Whether valid UTF-8 `text` holds a white-space character anywhere.
bool has_space(std::string_view text);

}  // namespace companion

// Percent-decoding: "%HH" becomes the byte 0xHH (either case of hex digit). The
// readings differ only in a "%" that two hex digits do not follow, and in "+".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// Whether "+" stands for itself (paths, hosts) or for a blank (form values of a query).
enum class Plus { kKeep, kBlank };

// The lenient reading of the URL parsers: a "%" that two hex digits do not
// follow stays as written.
std::string PercentDecode(std::string_view s, Plus plus = Plus::kKeep);

// The strict reading: nullopt at the first "%" that two hex digits do not
// follow; "+" stays.
std::optional<std::string> PercentDecodeStrict(std::string_view s);

}  // namespace base

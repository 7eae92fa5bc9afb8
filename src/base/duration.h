// Duration text: an optional sign, then decimal numbers each with a unit, as in "90s" or "1m30s".
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace base {

// Parses "[-+]?([0-9]*(\.[0-9]*)?[a-z]+)+" with the units ns, us (also "µs" and "μs"), ms, s, m
// and h; "0" alone (with or without a sign) is zero. nullopt for a number without a unit, an
// unknown unit, an empty text, or a value outside int64 nanoseconds.
std::optional<std::chrono::nanoseconds> ParseDuration(std::string_view text);

}  // namespace base

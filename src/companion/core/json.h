// The companion's JSON rules on the shared core: `Parse` with the companion's number
// kinds and limits, the compact form (streams and the queue), the pretty form (files
// people read) and `Digest`, which names a value by the SHA-256 of its compact form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace companion::core {

namespace json = base::json;

enum class NumberKind { Unsigned, Signed, Double };

// The kind of a number whose text came from `Parse` (or was formed by the same rules).
NumberKind NumberKindOf(std::string_view text);

// The text a number keeps after `Parse`: integers in range as written, every other
// number as the shortest double that reads back; nullopt beyond the range of a double.
std::optional<std::string> NumberForm(std::string_view text);

// Reader options of `Parse`: the number rules above and at most 127 nested containers.
json::ReadOptions ParseOptions();

// Exactly one JSON text with optional white space around it; a repeated key keeps
// its last value. Any fault gives "invalid JSON".
base::Result<json::Value> Parse(std::string_view bytes);

std::string Compact(const json::Value& v);
std::string Pretty(const json::Value& v);

// 64 lowercase hexadecimal digits of SHA-256 over the compact form.
std::string Digest(const json::Value& v);

}  // namespace companion::core

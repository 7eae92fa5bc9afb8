// Pieces of the recipe package that its own files share: scalar resolution, the
// slug pattern and the number rewriting.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "tovo/recipe/recipe.h"

namespace tovo::recipe::internal {

// The value of one recipe file before the root and schema checks: the size, encoding,
// parse, one-document and tree walk steps of Decode, with their messages. JSON that
// meets every rule of the walk is read by the JSON tokenizer unless only the YAML road
// is asked for; both roads give the same result.
enum class Roads { Both, YamlOnly };
base::Result<base::json::Value> DecodeValue(std::string_view bytes, Roads roads);

// The tag a plain (unquoted, untagged) YAML scalar resolves to.
enum class Tag { Str, Int, Float, Bool, Null, Timestamp, Merge, Other };
Tag ResolvePlain(std::string_view text);
// The tag that an explicit tag (as the parser resolved it to a full tag) names:
// a standard scalar tag, or Other.
Tag ExplicitTag(std::string_view tag);

// "^(0|[1-9][0-9]*|-[1-9][0-9]*)$"
bool IsCanonicalInteger(std::string_view text);
// A JSON number whose value a double can hold (underflow is allowed, overflow is not).
bool IsAcceptedFloat(std::string_view text);

// Recipe identifiers and aliases.
bool IsSlug(std::string_view text);

// The canonical number form: exact decimal, no exponent, no trailing zeros.
base::Result<std::string> CanonicalNumber(std::string_view text);

}  // namespace tovo::recipe::internal

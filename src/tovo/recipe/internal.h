// Pieces of the recipe package that its own files share: scalar resolution, the
// slug pattern, the number rewriting and the decoder's road for text we wrote.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "tovo/recipe/recipe.h"

namespace tovo::recipe::internal {

// The tag a plain (unquoted, untagged) YAML scalar resolves to.
enum class Tag { Str, Int, Float, Bool, Null, Timestamp, Merge, Other };
Tag ResolvePlain(std::string_view text);

// "^(0|[1-9][0-9]*|-[1-9][0-9]*)$"
bool IsCanonicalInteger(std::string_view text);
// A JSON number whose value a double can hold (underflow is allowed, overflow is not).
bool IsAcceptedFloat(std::string_view text);

// Recipe identifiers and aliases.
bool IsSlug(std::string_view text);

// The canonical number form: exact decimal, no exponent, no trailing zeros.
base::Result<std::string> CanonicalNumber(std::string_view text);

// Decode for compact JSON that our own writer produced. It gives what Decode gives
// for the same bytes, reading the common case through the JSON tokenizer and
// leaving anything unusual to the YAML road.
base::Result<Document> DecodeWritten(std::string_view json);

}  // namespace tovo::recipe::internal

// The recipe schema's validator: a small JSON Schema interpreter for the keywords
// that schema/recipe-v1.json uses, compiled once from the embedded document.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace tovo::recipe::schema {

}  // namespace tovo::recipe::schema

#include "tovo/recipe/schema.h"

#include "tovo/recipe/recipe.h"

namespace tovo::recipe {

extern const unsigned char kSchemaData[];
extern const std::size_t kSchemaSize;

const std::string_view kSchemaId = "https://schemas.tovo.dev/recipe/v1.json";

base::Status ValidateSchema(const base::json::Value&) { return {}; }

}  // namespace tovo::recipe

// The stored form of one recipe version, as the registry answers POST "/recipes".
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "base/record_fields.h"
#include "tovo/recipe/recipe.h"

namespace tovo::store::postgres {

struct Version {
  recipe::Document content;
  std::string content_hash;
  bool published = false;
  std::int64_t revision = 0;

  static constexpr auto kFields = std::tuple{base::json::F("content", &Version::content),
                                             base::json::F("content_hash", &Version::content_hash),
                                             base::json::F("published", &Version::published),
                                             base::json::F("revision", &Version::revision)};
};

}  // namespace tovo::store::postgres

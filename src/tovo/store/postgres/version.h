// The stored form of one recipe version, as the registry answers POST "/recipes".
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "base/record.h"
#include "tovo/recipe/recipe.h"

namespace tovo::store::postgres {

struct Version {
  recipe::Document Content;
  std::string ContentHash;
  bool Published = false;
  std::int64_t Revision = 0;
  // The canonical bytes of Content; never read from or written to JSON.
  std::string Canonical;

  static constexpr auto kFields = std::tuple{base::json::F("content", &Version::Content),
                                             base::json::F("content_hash", &Version::ContentHash),
                                             base::json::F("published", &Version::Published),
                                             base::json::F("revision", &Version::Revision)};
};

}  // namespace tovo::store::postgres

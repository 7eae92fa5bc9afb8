// A built-in catalogue of a few published recipes for the test registry: it
// answers the read endpoints with correct content hashes and manifest digests,
// so that every read command of tovo can be tried by hand or in tests.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "tovo/recipe/recipe.h"
#include "tovo/resolver/manifest.h"

namespace testing_support {

class Catalogue {
 public:
  // The fixed recipes, plus a chain "bench/r-0" -> "bench/r-1" -> ... of
  // `generated` recipes (with the short code "chain") for benchmarks.
  explicit Catalogue(std::size_t generated = 0);
  ~Catalogue();
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  // The pinned graph reached from `roots` (canonical or floating references);
  // nullopt when a root is not in the catalogue.
  std::optional<tovo::resolver::Manifest> Resolve(const std::vector<std::string>& roots) const;

  // Answers /resolve, /recipes/inspect, /compose, /context, /short/, /search and
  // /imports;
  // nullopt for anything else. Safe to call from several threads.
  std::optional<Reply> Answer(const RecordedRequest& request) const;

  // Short code -> canonical reference.
  static const std::vector<std::pair<std::string, std::string>>& ShortCodes();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A handler for TestRegistry::SetHandler backed by one shared catalogue.
RegistryHandler CatalogueHandler(std::size_t generated = 0);

}  // namespace testing_support

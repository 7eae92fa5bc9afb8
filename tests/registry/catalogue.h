// The published recipes of the test registry, starting with a built-in few: it
// answers the read endpoints with correct content hashes and manifest digests,
// so that every read command of tovo can be tried by hand or in tests, and it
// takes new publications from the write routes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "registry/registry.h"
#include "tovo/compiler/bundle.h"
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
  // /imports; nullopt for anything else. Every member is safe to call from
  // several threads.
  std::optional<Reply> Answer(const RecordedRequest& request) const;

  struct Published {
    std::string ref;  // canonical, pinned
    std::string hash;
    tovo::recipe::Document content;
  };
  // The published version a reference names (a floating one: the latest).
  std::optional<Published> Find(std::string_view ref) const;
  // Every published version, by id and then version.
  std::vector<Published> All() const;
  // The published version numbers of `id`, ascending.
  std::vector<std::int64_t> Versions(std::string_view id) const;

  // Publishes a decoded, valid document. The same content again is no change;
  // other content at a published key is a conflict, and a reference to a
  // recipe that is not published is refused.
  std::expected<Published, Reply> Publish(const tovo::recipe::Document& doc);

  // The context bundle compiled from the graph of `roots`; nullopt when a root
  // is not published.
  std::optional<tovo::compiler::Bundle> Compile(const std::vector<std::string>& roots,
                                                std::int64_t budget,
                                                const std::string& tokenizer) const;

  // Short code -> canonical reference.
  static const std::vector<std::pair<std::string, std::string>>& ShortCodes();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A handler for TestRegistry::SetHandler backed by one shared catalogue.
RegistryHandler CatalogueHandler(std::size_t generated = 0);

}  // namespace testing_support

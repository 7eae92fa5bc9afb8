// Drafts and publication for the test registry: an owner stores a draft, edits
// it under its revision and publishes it; a member contributes a recipe, which
// the registry publishes at once, its Idempotency-Key honoured. Not thread-safe:
// the caller serialises the calls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "registry/catalogue.h"
#include "registry/registry.h"
#include "tovo/recipe/recipe.h"

namespace testing_support {

class Drafts {
 public:
  explicit Drafts(Catalogue& published) : published_(published) {}

  Reply Create(const RecordedRequest& r);      // POST /recipes
  Reply Edit(const RecordedRequest& r);        // PATCH /recipes/draft?ref=
  Reply Delete(const RecordedRequest& r);      // DELETE /recipes/draft?ref=&expected_revision=
  Reply Publish(const RecordedRequest& r);     // POST /recipes/publish
  Reply Contribute(const RecordedRequest& r);  // POST /contributions/recipes
  // GET /recipes/inspect of a draft; nullopt when the reference names none.
  std::optional<Reply> Inspect(const RecordedRequest& r) const;

 private:
  struct Draft {
    tovo::recipe::Document content;
    std::string hash;
    std::int64_t revision = 0;
  };

  // The draft that a reference names, with its key; an error answer otherwise.
  std::pair<Draft*, std::optional<Reply>> Named(std::string_view ref_text);

  Catalogue& published_;
  std::map<std::string, Draft> drafts_;  // by key (id "@" version)
  // Idempotency-Key -> the body first sent under it and the answer it got.
  std::map<std::string, std::pair<std::string, Reply>> contributions_;
};

}  // namespace testing_support

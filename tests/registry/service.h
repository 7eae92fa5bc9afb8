// The whole test registry in memory: the catalogue's reads and imports, drafts
// and publication, reviews, findings and the assistant, behind the bearer-token
// check. A token set at start is required on every request; without one any
// token, or none, is taken. A member token (the member prefix) may use only the
// contribution routes among the owner's writes, and only it may use them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "registry/catalogue.h"
#include "registry/registry.h"

namespace testing_support {

class Service {
 public:
  explicit Service(std::string token = "", std::size_t generated = 0);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // The answer to a request; nullopt for a route it does not serve. Safe to call
  // from several threads.
  std::optional<Reply> Answer(const RecordedRequest& request);

  const Catalogue& catalogue() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A handler for TestRegistry::SetHandler backed by one shared service.
RegistryHandler ServiceHandler(std::string token = "");

}  // namespace testing_support

// Findings for the test registry: submitted by an owner or contributed by a
// member (deduplicated by the submission's idempotency key), listed, shown with
// their history, moved between states, corrected and folded into one another.
// Not thread-safe: the caller serialises the calls.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "registry/catalogue.h"
#include "registry/registry.h"

namespace testing_support {

class Findings {
 public:
  explicit Findings(const Catalogue& published) : published_(published) {}

  // POST /findings (owner) or /contributions/findings (member).
  Reply Submit(const RecordedRequest& r, bool member);
  Reply Transition(const RecordedRequest& r);  // POST /findings/transition
  Reply Correction(const RecordedRequest& r);  // POST /findings/correction
  Reply Fold(const RecordedRequest& r);        // POST /findings/fold
  Reply List(const RecordedRequest& r);        // GET /findings?...
  Reply Item(const RecordedRequest& r);        // GET /findings/item?id=

 private:
  struct Finding {
    base::json::Object record;
    base::json::Array history;
  };
  // The finding named "finding-N", or nullptr.
  Finding* Named(std::string_view id);

  const Catalogue& published_;
  std::vector<Finding> findings_;  // "finding-N" is findings_[N - 1]
  // idempotency_key -> the finding first submitted under it and the answer it got.
  std::map<std::string, std::pair<std::string, Reply>> submissions_;
};

}  // namespace testing_support

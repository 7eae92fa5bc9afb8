// Reviews, freshness and documentation sources due for a check, for the test
// registry. A review names a published recipe and gives a verdict; a source is
// due when it was never checked, or checked for another version than it names.
// Not thread-safe: the caller serialises the calls.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "registry/catalogue.h"
#include "registry/registry.h"

namespace testing_support {

class Reviews {
 public:
  explicit Reviews(const Catalogue& published) : published_(published) {}

  Reply Add(const RecordedRequest& r);        // POST /reviews
  Reply List(const RecordedRequest& r);       // GET /reviews?ref=
  Reply Freshness(const RecordedRequest& r);  // GET /freshness?ref=
  Reply Due(const RecordedRequest& r);        // GET /sources?due=true&...

 private:
  const Catalogue& published_;
  std::map<std::string, std::vector<base::json::Value>> reviews_;  // by canonical reference
  std::int64_t added_ = 0;
};

}  // namespace testing_support

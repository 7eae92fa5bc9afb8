// A registry for the search benchmark: GET /search?q=SIZE answers with search data
// of about SIZE bytes (1k, 1m or 16m; the 16m answer is just under the client's
// 16 MiB limit). Prints its port, then serves until killed.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "registry/registry.h"

namespace {

std::string SearchData(std::size_t size) {
  std::string hits;
  std::string hit =
      R"({"score":0.8125,"version":{"content":{"id":"retry-backoff-00000","version":3,)"
      R"("title":"Retry with exponential backoff & jitter","intent":{"description":)"
      R"("Retry transient failures <safely> without thundering herds"}}}})";
  const std::size_t envelope = std::string(R"({"data":{"total":0,"hits":[]}})").size();
  while (hits.size() + hit.size() + 1 + envelope < size) {
    if (!hits.empty()) hits.push_back(',');
    hits += hit;
  }
  return R"({"total":0,"hits":[)" + hits + "]}";
}

}  // namespace

int main() {
  testing_support::TestRegistry reg;
  const std::string small = SearchData(1024);
  const std::string medium = SearchData(1 << 20);
  const std::string large = SearchData((16u << 20) - 64);
  reg.SetHandler(
      [&](const testing_support::RecordedRequest& r) -> std::optional<testing_support::Reply> {
        if (r.path != "/search") return std::nullopt;
        const std::string& data = r.query == "q=16m" ? large : r.query == "q=1m" ? medium : small;
        return testing_support::Reply::Data(data);
      });
  std::printf("%d\n", reg.port());
  std::fflush(stdout);
  for (;;) pause();
}

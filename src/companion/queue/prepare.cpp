// Prepare: check a candidate and queue its recipe document under its digest.
#include "base/file.h"
#include "companion/candidate/candidate.h"
#include "companion/core/files.h"
#include "companion/core/json.h"
#include "companion/queue/queue.h"

namespace companion::queue {

namespace json = base::json;

base::Result<json::Value> Prepare(const core::App& app, const json::Value& candidate) {
  auto recipe = candidate::Recipe(app, candidate);
  if (!recipe) return std::unexpected(std::move(recipe.error()));
  const std::string digest = core::Digest(*recipe);
  const std::string path = base::JoinPath(app.queue, CandidateFile(digest));
  const std::string bytes = core::Compact(*recipe);
  // A file that holds these very bytes, the ones whose SHA-256 is the digest, is the
  // candidate queued before and stays as it is. Anything else at the name (nothing,
  // a file cut short by a crash or a full disk, a link) is replaced by a whole file.
  if (auto existing = core::Bounded(path); !existing || *existing != bytes) {
    if (auto saved =
            core::PrivateWriteWhole(path, bytes, base::Placement::kReplace,
                                    "cannot exclusively create private artifact", kQueueTemp);
        !saved) {
      return std::unexpected(std::move(saved.error()));
    }
  }
  json::Object result;
  result.emplace("digest", digest);
  result.emplace("mode", app.config.mode);
  result.emplace("privacy", "client-reviewed; checks do not prove anonymity");
  result.emplace("recipe", std::move(*recipe));
  result.emplace("status", "prepared");
  return json::Value(std::move(result));
}

}  // namespace companion::queue

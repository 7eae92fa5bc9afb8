// Prepare: check a candidate and queue its recipe document under its digest.
#include <sys/stat.h>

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
  // Whatever already stands at the name (the same document queued before, or
  // anything else) is neither read nor changed.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (auto saved = core::PrivateWrite(path, core::Compact(*recipe)); !saved) {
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

// Share: prove a queued candidate unchanged, check it again, and publish it once.
#include "base/directory.h"
#include "base/file.h"
#include "base/utf8.h"
#include "companion/candidate/candidate.h"
#include "companion/core/fail.h"
#include "companion/core/files.h"
#include "companion/core/json.h"
#include "companion/queue/queue.h"
#include "companion/runner/cli.h"

namespace companion::queue {

namespace json = base::json;

namespace {

bool ExactDigest(std::string_view digest) {
  if (digest.size() != 64) return false;
  for (char c : digest) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Creates the queue file `name` holding `text`, whole or not at all; anything
// already at the name (a link included) makes it fail.
base::Status CreateWhole(const core::App& app, const std::string& name, std::string_view text) {
  return core::PrivateWriteWhole(base::JoinPath(app.queue, name), text, base::Placement::kNew,
                                 "cannot exclusively create private artifact", kQueueTemp);
}

}  // namespace

base::Result<json::Value> Share(const core::App& app, std::string_view digest) {
  if (!ExactDigest(digest)) return core::Fail("share requires the exact prepared SHA-256 digest");
  const std::string path = base::JoinPath(app.queue, CandidateFile(digest));
  auto bytes = core::Bounded(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto stored = core::Parse(*bytes);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (core::Digest(*stored) != digest) return core::Fail("candidate changed since preview");
  if (!stored->is_object()) return core::Fail("invalid candidate");

  // The stored document passes the checks again, as a candidate without its status.
  json::Object recipe = std::move(stored->as_object());
  recipe.erase("status");
  json::Object candidate;
  candidate.emplace("client_reviewed", true);
  candidate.emplace("recipe", std::move(recipe));
  if (auto checked = candidate::Recipe(app, json::Value(std::move(candidate))); !checked) {
    return std::unexpected(std::move(checked.error()));
  }

  if (base::Exists(base::JoinPath(app.queue, ReceiptFile(digest)))) {
    json::Object result;
    result.emplace("digest", std::string(digest));
    result.emplace("status", "already_shared");
    return json::Value(std::move(result));
  }
  // Linking the whole marker into place lets one process at most go on to publish;
  // a marker that cannot be written whole never appears, and no client runs.
  if (auto marked = CreateWhole(app, MarkerFile(digest), kMarkerText); !marked) {
    return std::unexpected(std::move(marked.error()));
  }
  // What is published is the file itself, named by its path as text.
  auto published = runner::Cli(app, "publish", base::utf8::ToValid(path));
  if (!published) return std::unexpected(std::move(published.error()));
  if (auto receipt = CreateWhole(app, ReceiptFile(digest), kReceiptText); !receipt) {
    return std::unexpected(std::move(receipt.error()));
  }
  json::Object result;
  result.emplace("digest", std::string(digest));
  result.emplace("result", std::move(*published));
  result.emplace("status", "shared");
  return json::Value(std::move(result));
}

}  // namespace companion::queue

/*
 * Keeps unpublished drafts by recipe key, each with its content, content hash and a revision that
 * starts at 1 and grows with every edit, and answers the draft routes against them and the
 * published catalogue. Edit, Delete and Publish use optimistic concurrency: a request naming a
 * revision other than the draft's current one gets a stale-revision conflict. Publish and
 * Contribute both hand documents to the catalogue's Publish. A draft is dropped only once that
 * succeeds, and a contribution's reply is stored under its idempotency key.
 */
#include "registry/drafts.h"

#include <cstdint>

#include "base/json.h"
#include "base/record.h"
#include "base/uri.h"
#include "registry/answers.h"
#include "tovo/store/postgres/version.h"

namespace testing_support {

namespace json = base::json;
using tovo::recipe::Document;

namespace {

// Empty hash when the document has no canonical form.
std::string HashOf(const Document& doc) {
  auto form = tovo::recipe::Canonical(doc);
  return form ? form->hash : std::string();
}

// Shapes a draft reply as the store's Version record.
Reply VersionReply(const Document& content, const std::string& hash, bool published,
                   std::int64_t revision) {
  tovo::store::postgres::Version v;
  v.content = content;
  v.content_hash = hash;
  v.published = published;
  v.revision = revision;
  return answers::RecordData(v);
}

Reply Stale(const std::string& ref, std::int64_t revision) {
  return answers::Conflict("stale revision: the draft of " + ref + " is at revision " +
                           std::to_string(revision));
}

}  // namespace

// Returns the pinned reference's draft, or else an error reply chosen in order: a bad or floating
// reference is invalid, an already published one is a conflict, and anything else is not found.
std::pair<Drafts::Draft*, std::optional<Reply>> Drafts::Named(std::string_view ref_text) {
  auto ref = tovo::recipe::ParseReference(ref_text, /*allow_floating=*/false);
  if (!ref) return {nullptr, answers::Invalid(ref.error().text)};
  const std::string name = ref->String();
  auto it = drafts_.find(ref->id + "@" + std::to_string(ref->version));
  if (it != drafts_.end()) return {&it->second, std::nullopt};
  if (published_.Find(name)) return {nullptr, answers::Conflict(name + " is already published")};
  return {nullptr, answers::NotFound("no draft of " + name)};
}

Reply Drafts::Create(const RecordedRequest& r) {
  auto doc = tovo::recipe::Decode(r.body);
  if (!doc) return answers::InvalidRecipe(doc.error().text);
  const std::string key = tovo::recipe::Key(*doc);
  const std::string ref = "recipe://" + key;
  if (published_.Find(ref)) return answers::Conflict(ref + " is already published");
  std::string hash = HashOf(*doc);
  // Sending the same content again returns the draft as it stands; other content under an existing
  // key is a conflict, since changes must go through Edit with a revision.
  if (auto it = drafts_.find(key); it != drafts_.end()) {
    // Creating the same draft again changes nothing.
    const Draft& d = it->second;
    if (d.hash == hash) return VersionReply(d.content, d.hash, false, d.revision);
    return answers::Conflict("a draft of " + ref + " exists at revision " +
                             std::to_string(d.revision) + "; edit it instead");
  }
  Draft& d = drafts_[key];
  // A new draft starts at revision 1.
  d = {std::move(*doc), std::move(hash), 1};
  return VersionReply(d.content, d.hash, false, d.revision);
}

Reply Drafts::Edit(const RecordedRequest& r) {
  auto [draft, error] = Named(base::uri::QueryValue(r.query, "ref").value_or(""));
  if (!draft) return *error;
  auto body = json::Read(r.body);
  const json::Value* content = body ? body->find("content") : nullptr;
  auto expected = body ? answers::PositiveMember(*body, "expected_revision") : std::nullopt;
  if (!content || !content->is_object() || !expected) {
    return answers::Invalid("draft edit takes content and a positive expected_revision");
  }
  // A stored recipe must pass the client's own decoder and schema again.
  auto doc =
      tovo::recipe::Decode(json::Write(*content, json::Escape::Print, json::Layout::Compact));
  if (!doc) return answers::InvalidRecipe(doc.error().text);
  const std::string ref = "recipe://" + tovo::recipe::Key(draft->content);
  // The edit may not change id or version, because the draft stays stored under its original key.
  if (tovo::recipe::Key(*doc) != tovo::recipe::Key(draft->content)) {
    return answers::Invalid("content is recipe://" + tovo::recipe::Key(*doc) + ", not " + ref);
  }
  // Checked only after the content is valid; with expected_revision 2 at revision 2, the content
  // is stored and the reply carries revision 3.
  if (*expected != draft->revision) return Stale(ref, draft->revision);
  draft->hash = HashOf(*doc);
  draft->content = std::move(*doc);
  ++draft->revision;
  return VersionReply(draft->content, draft->hash, false, draft->revision);
}

Reply Drafts::Delete(const RecordedRequest& r) {
  auto [draft, error] = Named(base::uri::QueryValue(r.query, "ref").value_or(""));
  if (!draft) return *error;
  auto expected = answers::Count(r.query, "expected_revision", 0, 1, INT64_MAX);
  // Zero is refused here too, so only positive revisions reach the stale check.
  if (!expected || *expected == 0) {
    return answers::Invalid("expected_revision must be a positive integer");
  }
  const std::string key = tovo::recipe::Key(draft->content);
  if (*expected != draft->revision) return Stale("recipe://" + key, draft->revision);
  // The reply is built before erase because `draft` points into drafts_ and would dangle once the
  // entry is gone.
  json::Object data;
  data.emplace("deleted", true);
  data.emplace("ref", "recipe://" + key);
  data.emplace("revision", json::Value::Integer(draft->revision));
  drafts_.erase(key);
  return answers::Data(data);
}

Reply Drafts::Publish(const RecordedRequest& r) {
  auto body = json::Read(r.body);
  auto ref = body ? answers::TextMember(*body, "ref") : std::nullopt;
  auto expected = body ? answers::PositiveMember(*body, "expected_revision") : std::nullopt;
  if (!ref || !expected) {
    return answers::Invalid("publish takes ref and a positive expected_revision");
  }
  auto [draft, error] = Named(*ref);
  if (!draft) return *error;
  const std::string key = tovo::recipe::Key(draft->content);
  if (*expected != draft->revision) return Stale("recipe://" + key, draft->revision);
  // A refused publish leaves the draft and its revision in place, so the client may try again.
  auto published = published_.Publish(draft->content);
  if (!published) return published.error();
  json::Object data;
  data.emplace("content_hash", published->hash);
  data.emplace("published", true);
  data.emplace("ref", published->ref);
  data.emplace("revision", json::Value::Integer(draft->revision));
  // The reply carries the draft's last revision; the draft itself is gone after this.
  drafts_.erase(key);
  return answers::Data(data);
}

Reply Drafts::Contribute(const RecordedRequest& r) {
  const std::string key = r.Header("idempotency-key").value_or("");
  if (key.empty()) return answers::Invalid("Idempotency-Key required");
  // A repeated key with the same body gets the stored reply unchanged; with another body it is a
  // conflict.
  if (auto it = contributions_.find(key); it != contributions_.end()) {
    if (it->second.first == r.body) return it->second.second;
    return answers::Conflict("Idempotency-Key was used with another body");
  }
  auto doc = tovo::recipe::Decode(r.body);
  if (!doc) return answers::InvalidRecipe(doc.error().text);
  // No reviewer stands behind the test registry: a contribution is published at once.
  auto published = published_.Publish(*doc);
  if (!published) return published.error();
  json::Object data;
  data.emplace("content_hash", published->hash);
  data.emplace("ref", published->ref);
  data.emplace("status", "published");
  Reply reply = answers::Data(data);
  // Only an accepted contribution binds its key, so a refused one may be sent again.
  contributions_.emplace(key, std::pair{r.body, reply});
  return reply;
}

// nullopt, not an error reply, for a floating or malformed ref or a key that has no draft.
std::optional<Reply> Drafts::Inspect(const RecordedRequest& r) const {
  auto ref = tovo::recipe::ParseReference(base::uri::QueryValue(r.query, "ref").value_or(""),
                                          /*allow_floating=*/false);
  if (!ref) return std::nullopt;
  auto it = drafts_.find(ref->id + "@" + std::to_string(ref->version));
  if (it == drafts_.end()) return std::nullopt;
  json::Array versions;
  // Lists the published versions of the same id alongside the draft.
  for (std::int64_t v : published_.Versions(ref->id)) versions.push_back(json::Value::Integer(v));
  json::Object data;
  data.emplace("content", it->second.content);
  data.emplace("content_hash", it->second.hash);
  data.emplace("published", false);
  data.emplace("ref", ref->String());
  data.emplace("revision", json::Value::Integer(it->second.revision));
  data.emplace("versions", std::move(versions));
  return answers::Data(data);
}

}  // namespace testing_support

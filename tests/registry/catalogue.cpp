/*
 * Holds an in-memory catalogue of recipe versions, keyed by id and then version, seeded from fixed
 * JSON texts and an optional generated chain, and answers the registry's read routes from it. Impl
 * does the work: MakeEntry derives each entry's canonical ref, content hash and parsed references,
 * Find maps a pinned or floating reference to an entry, and Closure walks references breadth first
 * into a manifest that /resolve, /compose and Compile build on. The public members take the shared
 * lock on `state` and delegate to Impl. Publish takes that lock alone and clears the resolve
 * cache, which has its own mutex because readers fill it while sharing `state`.
 */
#include "registry/catalogue.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sstream>

#include "base/json.h"
#include "base/record.h"
#include "base/sha256.h"
#include "base/uri.h"
#include "registry/answers.h"
#include "registry/imports.h"
#include "tovo/compiler/bundle.h"

namespace testing_support {

namespace json = base::json;
using tovo::recipe::Document;
using tovo::resolver::Manifest;

namespace {

// The published recipes. Contents are stored as the registry keeps them; their
// content hashes are computed from them when the catalogue is built.
constexpr const char* kRecipes[] = {
    R"({"schema_version": 1, "id": "http/retry-backoff", "version": 1, "kind": "pattern",
        "title": "Retry with exponential backoff",
        "intent": {"description": "Retry transient failures after growing delays."},
        "implementation": ["Retry only idempotent requests.", "Double the delay after each attempt."],
        "references": [{"ref": "recipe://http/timeout-budget@1", "required": true}],
        "tags": ["http", "resilience"], "status": "reviewed"})",
    R"({"schema_version": 1, "id": "http/retry-backoff", "version": 2, "kind": "pattern",
        "title": "Retry with exponential backoff",
        "intent": {"description": "Retry transient failures after growing, jittered delays so that a struggling service can recover."},
        "use_when": ["A call fails with a timeout, 429 or 503 and repeating it is safe."],
        "avoid_when": ["The operation is not idempotent and carries no idempotency key."],
        "ingredients": ["a retry budget", "a delay cap", "a random source"],
        "implementation": [
          "Classify the failure; retry only transient ones.",
          "Wait min(cap, base * 2^attempt) with full jitter before the next attempt.",
          "Stop when the timeout budget or the attempt limit is spent."],
        "gotchas": [{"problem": "Synchronised clients retry in waves.",
                     "mitigation": "Add jitter & keep delays < the caller's deadline > 0."}],
        "validation": [{"scenario": "The server answers 503 three times, then 200.",
                        "assert": "The client succeeds on the fourth attempt."}],
        "references": [{"ref": "recipe://http/timeout-budget@1", "required": true},
                       {"ref": "recipe://jitter@1", "as": "jitter", "required": false}],
        "docs": [{"url": "https://www.rfc-editor.org/rfc/rfc9110#section-15.6.4",
                  "title": "RFC 9110: 503 Service Unavailable"}],
        "tags": ["http", "resilience"], "status": "reviewed"})",
    R"({"schema_version": 1, "id": "http/timeout-budget", "version": 1, "kind": "idiom",
        "title": "Timeout budget across retries",
        "intent": {"description": "Give a whole operation one deadline and let every attempt spend from it."},
        "implementation": ["Compute the deadline once, at the start.",
                           "Pass the remaining time to each attempt."],
        "tags": ["http", "time"], "status": "verified"})",
    R"({"schema_version": 1, "id": "jitter", "version": 1, "kind": "micro-pattern",
        "title": "Full jitter",
        "intent": {"description": "Spread retries of many clients over time."},
        "implementation": ["Draw the delay uniformly from [0, limit)."],
        "tags": ["resilience"], "status": "generated"})",
};

// Impl::Code searches this front to back, so the first pair with a matching code wins; Impl::codes
// starts as a copy and only the constructor adds to it.
const std::vector<std::pair<std::string, std::string>> kShortCodes = {
    {"rb", "recipe://http/retry-backoff@2"},
    {"tb", "recipe://http/timeout-budget@1"},
    {"jit", "recipe://jitter@1"},
};

// Builds recipe `i` of a chain of `n`: each links to the next with a required reference and the
// last links to nothing, so for n = 3 the graph is bench/r-0 -> r-1 -> r-2 and resolving r-0 pulls
// in all three.
std::string GeneratedRecipe(std::size_t i, std::size_t n) {
  std::string id = "bench/r-" + std::to_string(i);
  std::string text = R"({"schema_version": 1, "id": ")" + id +
                     R"(", "version": 1, "kind": "pattern", "title": "Generated recipe )" +
                     std::to_string(i) +
                     R"(", "intent": {"description": "A generated recipe that stands in for a )"
                     R"(real one in benchmarks of resolve and pull."}, "implementation": [)"
                     R"("Read the input.", "Check every member.", "Write the output."], )"
                     R"("tags": ["bench"])";
  if (i + 1 < n) {
    text += R"(, "references": [{"ref": "recipe://bench/r-)" + std::to_string(i + 1) +
            R"(@1", "required": true}])";
  }
  return text + "}";
}

// The unsigned char cast keeps tolower defined for bytes above 127.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Empty string when the key is absent or holds a non-string, so callers need no separate check.
std::string Text(const Document& doc, std::string_view key) {
  auto it = doc.find(key);
  return it != doc.end() && it->second.is_string() ? it->second.as_string() : std::string();
}

// Single-line JSON, used for every reply body built in this file.
std::string Compact(const json::Value& v) {
  return json::Write(v, json::Escape::Print, json::Layout::Compact);
}

using answers::Invalid;
using answers::NotFound;

}  // namespace

// Holds all catalogue state behind Catalogue's pointer; its methods assume the caller already
// holds `state`, shared for reads and alone for writes.
struct Catalogue::Impl {
  struct Entry {
    Document doc;
    std::string ref;  // canonical, pinned
    std::string key;
    // Content hash of the canonical form; stays empty when the document has no canonical form.
    std::string hash;
    // References parsed from the document, in document order; empty when parsing them fails.
    std::vector<tovo::recipe::Reference> refs;
  };
  // id -> version -> entry
  // Guards `recipes` and `codes`: shared by the readers, held alone by Publish.
  mutable std::shared_mutex state;
  // Inner maps are ordered by version, so rbegin is the latest and iteration is ascending; the
  // transparent comparator lets lookups take a string_view.
  std::map<std::string, std::map<std::int64_t, Entry>, std::less<>> recipes;
  std::vector<std::pair<std::string, std::string>> codes = kShortCodes;

  // Guards only resolve_cache, so ResolveReply can fill the cache while other readers share
  // `state`.
  mutable std::mutex mu;
  // Keyed on the exact body text, so two bodies that differ only in spacing are cached apart.
  mutable std::map<std::string, std::string> resolve_cache;  // request body -> reply body

  // Never fails: a document without a canonical form is logged to stderr and kept with an empty
  // hash, and one whose references don't parse keeps no references.
  static Entry MakeEntry(Document doc) {
    Entry e;
    e.doc = std::move(doc);
    e.key = tovo::recipe::Key(e.doc);
    e.ref = "recipe://" + e.key;
    if (auto form = tovo::recipe::Canonical(e.doc)) {
      e.hash = form->hash;
    } else {
      std::fprintf(stderr, "catalogue: %s: %s\n", e.key.c_str(), form.error().text.c_str());
    }
    if (auto refs = tovo::recipe::References(e.doc, true)) e.refs = std::move(*refs);
    return e;
  }

  // Unparsable or non-object text is logged and skipped; a second text with the same id and
  // version replaces the first.
  void Add(const std::string& text) {
    auto v = json::Read(text);
    if (!v || !v->is_object()) {
      std::fprintf(stderr, "catalogue: bad recipe text\n");
      return;
    }
    Entry e = MakeEntry(v->as_object());
    recipes[Text(e.doc, "id")][tovo::recipe::Version(e.doc)] = std::move(e);
  }

  static Published Public(const Entry& e) { return {e.ref, e.hash, e.doc}; }

  // The entry a reference names; version 0 is the latest.
  const Entry* Find(std::string_view text) const {
    // A string that doesn't parse as a reference names nothing.
    auto ref = tovo::recipe::ParseReference(text, true);
    if (!ref) return nullptr;
    return Find(*ref);
  }
  const Entry* Find(const tovo::recipe::Reference& ref) const {
    auto it = recipes.find(ref.id);
    // An id whose version map is empty counts as unknown.
    if (it == recipes.end() || it->second.empty()) return nullptr;
    // Floating reference: the highest version, so http/retry-backoff gives version 2.
    if (ref.version == 0) return &it->second.rbegin()->second;
    auto v = it->second.find(ref.version);
    return v == it->second.end() ? nullptr : &v->second;
  }

  // Entries reached from `roots`, breadth first, roots first; nullopt when one is unknown.
  std::optional<Manifest> Closure(const std::vector<std::string>& roots) const {
    // Manifest lists are optional, so each is created here to appear even when empty.
    Manifest m;
    m.policy = "pinned-closure-v1";
    m.roots.emplace();
    m.nodes.emplace();
    m.edges.emplace();
    std::deque<const Entry*> queue;
    std::set<std::string> seen;
    // Roots are recorded in request order by canonical ref, duplicates included, but `seen` queues
    // each entry only once.
    for (const std::string& r : roots) {
      const Entry* e = Find(r);
      // One unknown root fails the whole closure.
      if (!e) return std::nullopt;
      m.roots->push_back(e->ref);
      if (seen.insert(e->ref).second) queue.push_back(e);
    }
    while (!queue.empty()) {
      const Entry* e = queue.front();
      queue.pop_front();
      // Nodes are appended as they are dequeued, so their order is breadth first with roots at the
      // front.
      m.nodes->push_back({e->ref, e->hash, json::Value(e->doc)});
      for (const auto& r : e->refs) {
        const Entry* child = Find(r);
        // An unknown child is skipped, with no node and no edge, and the closure still succeeds.
        if (!child) continue;
        // Every resolvable reference gets an edge, even to a child already seen, so a diamond
        // yields two edges to one node.
        m.edges->push_back({e->ref, child->ref, r.alias, r.required, r.position});
        if (seen.insert(child->ref).second) queue.push_back(child);
      }
    }
    // Computed last, over the finished roots, nodes and edges.
    m.digest = tovo::resolver::Digest(m);
    return m;
  }

  std::optional<std::string> Code(std::string_view code) const {
    for (const auto& [c, ref] : codes) {
      if (c == code) return ref;
    }
    return std::nullopt;
  }

  // Fast path: a body answered before gets the stored reply body without being parsed again.
  Reply ResolveReply(const RecordedRequest& r) const {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (auto it = resolve_cache.find(r.body); it != resolve_cache.end()) {
        Reply reply;
        reply.body = it->second;
        return reply;
      }
    }
    auto body = json::Read(r.body);
    // The body must be an object with exactly one member; that member's name chooses how the roots
    // are found.
    if (!body || !body->is_object() || body->as_object().size() != 1) {
      return Invalid("resolve takes one of ref, code or composition");
    }
    const auto& [key, value] = *body->as_object().begin();
    if (!value.is_string()) return Invalid("resolve target must be a string");
    std::vector<std::string> roots;
    if (key == "ref") {
      roots.push_back(value.as_string());
    } else if (key == "code") {
      auto ref = Code(value.as_string());
      if (!ref) return NotFound("unknown short code");
      roots.push_back(*ref);
    } else if (key == "composition") {
      std::stringstream list(value.as_string().substr(std::string_view("composition:").size()));
      for (std::string item; std::getline(list, item, ',');) {
        if (!item.empty()) roots.push_back(item);
      }
      if (roots.empty()) return Invalid("empty composition");
    } else {
      return Invalid("resolve takes one of ref, code or composition");
    }
    auto m = Closure(roots);
    if (!m) return NotFound("recipe not found");
    Reply reply = answers::RecordData(*m);
    // Only successful replies are cached; error replies are rebuilt each time.
    std::lock_guard<std::mutex> lock(mu);
    resolve_cache.emplace(r.body, reply.body);
    return reply;
  }

  // `versions` lists every version of the id in ascending order, not only the one whose content is
  // returned.
  Reply InspectReply(const RecordedRequest& r) const {
    auto ref = base::uri::QueryValue(r.query, "ref");
    const Entry* e = ref ? Find(*ref) : nullptr;
    if (!e) return NotFound("recipe not found");
    json::Array versions;
    // This lookup cannot miss, because `e` was just found under this id.
    for (const auto& [v, entry] : recipes.find(Text(e->doc, "id"))->second) {
      versions.push_back(json::Value::Integer(v));
    }
    json::Object data;
    data.emplace("ref", e->ref);
    data.emplace("content_hash", e->hash);
    data.emplace("content", e->doc);
    data.emplace("versions", std::move(versions));
    return Reply::Data(Compact(data));
  }

  // nullopt unless the body parses and has a `roots` array holding only strings; an empty array
  // passes here and callers refuse it.
  std::optional<std::vector<std::string>> RootsOf(const std::string& body) const {
    auto v = json::Read(body);
    const json::Value* roots = v ? v->find("roots") : nullptr;
    if (!roots || !roots->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& r : roots->as_array()) {
      if (!r.is_string()) return std::nullopt;
      out.push_back(r.as_string());
    }
    return out;
  }

  Reply ComposeReply(const RecordedRequest& r) const {
    auto roots = RootsOf(r.body);
    if (!roots || roots->empty()) return Invalid("compose requires roots");
    auto m = Closure(*roots);
    if (!m) return NotFound("recipe not found");
    std::string composition = "composition:";
    json::Array root_list, keys;
    for (std::size_t i = 0; i < m->roots->size(); ++i) {
      if (i > 0) composition += ',';
      composition += (*m->roots)[i];
      root_list.emplace_back((*m->roots)[i]);
    }
    // Keys of every node in closure order, roots first.
    for (const auto& n : *m->nodes) keys.emplace_back(tovo::recipe::Key(n.content.as_object()));
    json::Object data;
    data.emplace("composition", composition);
    data.emplace("recipes", std::move(keys));
    data.emplace("roots", std::move(root_list));
    return Reply::Data(Compact(data));
  }

  std::optional<tovo::compiler::Bundle> Compile(const std::vector<std::string>& roots,
                                                std::int64_t budget,
                                                const std::string& tokenizer) const {
    auto m = Closure(roots);
    if (!m) return std::nullopt;
    // One pass in edge order marks a child required when a required edge reaches it from a root or
    // from a node an earlier edge marked; for root http/retry-backoff@2 this adds
    // http/timeout-budget@1 but not the optional jitter@1.
    std::set<std::string> required(m->roots->begin(), m->roots->end());
    for (const auto& e : *m->edges) {
      if (e.required && required.contains(e.parent)) required.insert(e.child);
    }
    tovo::compiler::Bundle b;
    b.token_budget = budget;
    b.tokenizer = tokenizer;
    b.tokenizer_revision = "1";
    b.policy = "catalogue-context-v1";
    b.resolved_digest = m->digest;
    b.sections.emplace();
    b.omissions.emplace();
    b.unresolved.emplace();
    for (const auto& n : *m->nodes) {
      const Document& doc = n.content.as_object();
      std::string text = "## " + Text(doc, "title") + " (" + tovo::recipe::Key(doc) + ")\n";
      if (auto it = doc.find("intent"); it != doc.end()) {
        if (const json::Value* d = it->second.find("description"); d && d->is_string()) {
          text += d->as_string() + "\n";
        }
      }
      if (auto it = doc.find("implementation"); it != doc.end() && it->second.is_array()) {
        for (const auto& step : it->second.as_array()) {
          if (step.is_string()) text += "- " + step.as_string() + "\n";
        }
      }
      // Tokens are counted as whitespace-separated words whatever `tokenizer` says; the name is
      // only recorded in the bundle.
      std::int64_t words = 0;
      std::istringstream in(text);
      for (std::string w; in >> w;) ++words;
      tovo::compiler::Attribution source{n.ref, std::nullopt};
      const bool req = required.contains(n.ref);
      // A required section is kept even past the budget; an optional one that would push the total
      // over is listed as omitted, while later, smaller sections may still fit.
      if (b.tokens + words > budget && !req) {
        b.omissions->push_back({"recipe", std::vector{source}, "token budget exceeded"});
        continue;
      }
      b.tokens += words;
      // Sections are separated by one blank line, since each text already ends in a newline.
      if (!b.context.empty()) b.context += "\n";
      b.context += text;
      b.sections->push_back({"recipe", text, req, std::vector{source}});
    }
    // Hashes the joined context, so any change in the kept sections or their order changes the
    // digest.
    b.compile_digest = "sha256:" + base::Sha256Hex(b.context);
    return b;
  }

  Reply ContextReply(const RecordedRequest& r) const {
    auto roots = RootsOf(r.body);
    if (!roots || roots->empty()) return Invalid("context requires roots");
    // Cannot be null here, because RootsOf already parsed this same body.
    auto body = json::Read(r.body);
    // Defaults stay when options or their members are absent or of the wrong type; an empty
    // tokenizer name also keeps the default.
    std::int64_t budget = 6000;
    std::string tokenizer = "whitespace";
    if (const json::Value* o = body->find("options")) {
      if (const json::Value* b = o->find("token_budget"); b && b->is_number()) {
        json::ParseInt64(b->number_text(), budget);
      }
      if (const json::Value* t = o->find("tokenizer");
          t && t->is_string() && !t->as_string().empty()) {
        tokenizer = t->as_string();
      }
    }
    auto bundle = Compile(*roots, budget, tokenizer);
    if (!bundle) return NotFound("recipe not found");
    return answers::RecordData(*bundle);
  }

  Reply ShortReply(const RecordedRequest& r) const {
    // Skips the seven characters of "/short/", which Answer checked before routing here, and
    // unescapes the rest.
    std::string code = base::uri::Unescape(std::string_view(r.path).substr(7));
    auto ref = Code(code);
    if (!ref) return NotFound("unknown short code");
    const Entry* e = Find(*ref);
    json::Object data;
    data.emplace("code", code);
    data.emplace("ref", *ref);
    // A code whose ref isn't published still answers, with an empty title.
    data.emplace("title", e ? Text(e->doc, "title") : "");
    return Reply::Data(Compact(data));
  }

  // Only the latest version of each id is matched and returned.
  Reply SearchReply(const RecordedRequest& r) const {
    std::vector<std::string> words;
    std::istringstream in(Lower(base::uri::QueryValue(r.query, "q").value_or("")));
    for (std::string w; in >> w;) words.push_back(w);
    const std::string kind = base::uri::QueryValue(r.query, "kind").value_or("");
    const std::string tag = base::uri::QueryValue(r.query, "tag").value_or("");
    json::Array hits;
    for (const auto& [id, versions] : recipes) {
      const Entry& e = versions.rbegin()->second;
      // Lowercased id and title; any query word may match as a substring, so q="RETRY jit" finds
      // http/retry-backoff and jitter, and an empty q matches every id.
      const std::string hay = Lower(id + " " + Text(e.doc, "title"));
      bool match =
          words.empty() || std::any_of(words.begin(), words.end(), [&](const std::string& w) {
            return hay.find(w) != std::string::npos;
          });
      // kind and tag are compared exactly, without case folding, and each narrows the word match.
      if (!kind.empty() && Text(e.doc, "kind") != kind) match = false;
      if (!tag.empty()) {
        auto it = e.doc.find("tags");
        bool tagged = false;
        if (it != e.doc.end() && it->second.is_array()) {
          for (const auto& t : it->second.as_array())
            tagged |= t.is_string() && t.as_string() == tag;
        }
        match &= tagged;
      }
      if (!match) continue;
      json::Object version;
      version.emplace("content", e.doc);
      version.emplace("content_hash", e.hash);
      json::Object hit;
      hit.emplace("ref", e.ref);
      hit.emplace("version", std::move(version));
      hits.emplace_back(std::move(hit));
    }
    json::Object data;
    data.emplace("total", json::Value::Integer(static_cast<std::int64_t>(hits.size())));
    data.emplace("hits", std::move(hits));
    return Reply::Data(Compact(data));
  }
};

// Fixed recipes go in first, then the generated chain; the code "chain" is added only when a chain
// exists.
Catalogue::Catalogue(std::size_t generated) : impl_(std::make_unique<Impl>()) {
  for (const char* text : kRecipes) impl_->Add(text);
  for (std::size_t i = 0; i < generated; ++i) impl_->Add(GeneratedRecipe(i, generated));
  if (generated > 0) impl_->codes.emplace_back("chain", "recipe://bench/r-0@1");
}

Catalogue::~Catalogue() = default;

std::optional<Manifest> Catalogue::Resolve(const std::vector<std::string>& roots) const {
  std::shared_lock lock(impl_->state);
  return impl_->Closure(roots);
}

std::optional<Catalogue::Published> Catalogue::Find(std::string_view ref) const {
  std::shared_lock lock(impl_->state);
  const Impl::Entry* e = impl_->Find(ref);
  if (!e) return std::nullopt;
  return Impl::Public(*e);
}

std::vector<Catalogue::Published> Catalogue::All() const {
  std::shared_lock lock(impl_->state);
  std::vector<Published> out;
  for (const auto& [id, versions] : impl_->recipes) {
    for (const auto& [v, e] : versions) out.push_back(Impl::Public(e));
  }
  return out;
}

std::vector<std::int64_t> Catalogue::Versions(std::string_view id) const {
  std::shared_lock lock(impl_->state);
  std::vector<std::int64_t> out;
  if (auto it = impl_->recipes.find(id); it != impl_->recipes.end()) {
    for (const auto& [v, e] : it->second) out.push_back(v);
  }
  return out;
}

// The entry, hash included, is built before the lock is taken, so the writer holds `state` only
// for the checks and the insert.
std::expected<Catalogue::Published, Reply> Catalogue::Publish(const Document& doc) {
  Impl::Entry e = Impl::MakeEntry(doc);
  std::unique_lock lock(impl_->state);
  // operator[] may create an empty version map for a new id; the refusal below erases it so no
  // empty id stays behind.
  auto& versions = impl_->recipes[Text(e.doc, "id")];
  const std::int64_t version = tovo::recipe::Version(e.doc);
  if (auto it = versions.find(version); it != versions.end()) {
    // Same id, version and hash: the stored entry is returned and nothing changes.
    if (it->second.hash == e.hash) return Impl::Public(it->second);
    return std::unexpected(answers::Conflict(e.ref + " is already published with other content"));
  }
  // References are checked against what is published now, with floating ones matching the latest
  // version.
  for (std::size_t i = 0; i < e.refs.size(); ++i) {
    if (!impl_->Find(e.refs[i])) {
      if (versions.empty()) impl_->recipes.erase(Text(e.doc, "id"));
      return std::unexpected(answers::InvalidRecipe("/references/" + std::to_string(i) + "/ref: " +
                                                    e.refs[i].String() + " is not published"));
    }
  }
  Published out = Impl::Public(e);
  versions.emplace(version, std::move(e));
  // A floating reference may now resolve to the new version.
  std::lock_guard<std::mutex> cache(impl_->mu);
  // Cleared while `state` is still held alone, so no reader can cache a reply computed from the
  // old catalogue in between.
  impl_->resolve_cache.clear();
  return out;
}

std::optional<tovo::compiler::Bundle> Catalogue::Compile(const std::vector<std::string>& roots,
                                                         std::int64_t budget,
                                                         const std::string& tokenizer) const {
  std::shared_lock lock(impl_->state);
  return impl_->Compile(roots, budget, tokenizer);
}

// Returns the fixed list, so "chain" added by the constructor is not in it.
const std::vector<std::pair<std::string, std::string>>& Catalogue::ShortCodes() {
  return kShortCodes;
}

std::optional<Reply> Catalogue::Answer(const RecordedRequest& r) const {
  // Routed before the catalogue lock is taken.
  if (r.method == "POST" && r.path == "/imports") return ImportReply(r);
  std::shared_lock lock(impl_->state);
  if (r.method == "POST" && r.path == "/resolve") return impl_->ResolveReply(r);
  if (r.method == "GET" && r.path == "/recipes/inspect") return impl_->InspectReply(r);
  if (r.method == "POST" && r.path == "/compose") return impl_->ComposeReply(r);
  if (r.method == "POST" && r.path == "/context") return impl_->ContextReply(r);
  if (r.method == "GET" && r.path.starts_with("/short/")) return impl_->ShortReply(r);
  if (r.method == "GET" && r.path == "/search") return impl_->SearchReply(r);
  return std::nullopt;
}

RegistryHandler CatalogueHandler(std::size_t generated) {
  auto catalogue = std::make_shared<Catalogue>(generated);
  // The lambda holds the shared_ptr, so every copy of the handler answers from the same catalogue
  // and keeps it alive.
  return [catalogue](const RecordedRequest& r) { return catalogue->Answer(r); };
}

}  // namespace testing_support

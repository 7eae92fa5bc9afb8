#include "tovo/cli/verify.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/parallel.h"
#include "tovo/recipe/recipe.h"

namespace tovo::cli {

namespace {

// Graphs of at least this many nodes compute their canonical forms on a few threads.
constexpr std::size_t kParallelNodes = 64;
// The forms are computed for this many nodes at a time, so that what a pass holds
// does not grow with the graph.
constexpr std::size_t kFormWindow = 16384;

using Form = std::optional<base::Result<recipe::CanonicalForm>>;

// The canonical form of a content that is an object (unset for the others).
Form CanonicalForm(const resolver::NodeContent& content, bool keep_bytes) {
  if (!content.is_object()) return std::nullopt;
  auto form = content.ReadObject([](const auto& doc) { return recipe::Canonical(doc); });
  if (form && !keep_bytes) std::string().swap(form->bytes);
  return form;
}

// The canonical forms of nodes [first, first + count), in node order. Without
// `keep_bytes` only the hashes are kept.
std::vector<Form> CanonicalForms(const base::json::List<resolver::Node>& nodes, std::size_t first,
                                 std::size_t count, bool keep_bytes) {
  std::vector<Form> out(count);
  base::ForEachIndex(count, kParallelNodes, [&](std::size_t i) {
    nodes.With(first + i,
               [&](const resolver::Node& n) { out[i] = CanonicalForm(n.content, keep_bytes); });
  });
  return out;
}

// Whether a recipe document's "id" is the id of `ref` and its version the version.
template <class Doc>
bool Names(const Doc& doc, const recipe::Reference& ref) {
  const auto* id = recipe::Member(doc, "id");
  return id && id->is_string() && id->as_string() == ref.id && recipe::Version(doc) == ref.version;
}

}  // namespace

base::Status Verify(const resolver::Manifest& m) { return Verify(m, nullptr); }

base::Status Verify(const resolver::Manifest& m, std::vector<recipe::CanonicalForm>* forms) {
  const bool has_nodes = m.nodes && !m.nodes->empty();
  const bool has_roots = m.roots && !m.roots->empty();
  if (m.policy.empty() || !has_nodes || !has_roots || resolver::Digest(m) != m.digest) {
    return base::Fail("resolved manifest digest mismatch");
  }

  const base::json::List<resolver::Node>& nodes = *m.nodes;
  if (forms) {
    forms->clear();
    forms->reserve(std::min(nodes.size(), kFormWindow));
  }
  // The forms are computed ahead, a window of nodes at a time (on a few threads for
  // large graphs); the checks below still run node by node, so the first failing
  // node and its message are those of one pass in order.
  std::unordered_set<std::string> seen;
  seen.reserve(std::min(nodes.size(), kFormWindow));
  for (std::size_t first = 0; first < nodes.size(); first += kFormWindow) {
    const std::size_t count = std::min(kFormWindow, nodes.size() - first);
    auto computed = CanonicalForms(nodes, first, count, forms != nullptr);
    for (std::size_t i = 0; i < count; ++i) {
      auto st = nodes.With(first + i, [&](const resolver::Node& node) -> base::Status {
        auto ref = recipe::ParseReference(node.ref, /*allow_floating=*/false);
        if (!ref) return std::unexpected(ref.error());

        std::string canonical = ref->String();
        const bool named =
            node.content.is_object() &&
            node.content.ReadObject([&](const auto& doc) { return Names(doc, *ref); });
        if (!named || seen.contains(canonical)) {
          return base::Fail("invalid resolved node identity");
        }

        auto& form = *computed[i];
        if (!form || form->hash != node.hash) return base::Fail("recipe content hash mismatch");

        seen.insert(std::move(canonical));
        if (forms) forms->push_back(std::move(*form));
        return {};
      });
      if (!st) return st;
    }
  }

  bool closed = m.roots->Each([&](const std::string& root) { return seen.contains(root); });
  if (!closed) return base::Fail("missing resolved root");
  if (m.edges) {
    closed = m.edges->Each(
        [&](const resolver::Edge& e) { return seen.contains(e.parent) && seen.contains(e.child); });
    if (!closed) return base::Fail("missing resolved dependency");
  }
  return {};
}

base::Status VerifyAnswers(const resolver::Manifest& m, const base::json::Object& target) {
  auto asked_text = target.find("ref");
  if (asked_text == target.end() || !asked_text->second.is_string()) return {};
  auto asked = recipe::ParseReference(asked_text->second.as_string(), /*allow_floating=*/true);
  if (!asked) return std::unexpected(asked.error());
  if (!m.roots || m.roots->empty()) return base::Fail("missing resolved root");
  const bool answered = m.roots->Each([&](const std::string& root) {
    auto ref = recipe::ParseReference(root, /*allow_floating=*/false);
    return ref && ref->id == asked->id && (asked->version == 0 || ref->version == asked->version);
  });
  if (!answered) return base::Fail("missing resolved root");
  return {};
}

}  // namespace tovo::cli

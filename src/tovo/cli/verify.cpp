#include "tovo/cli/verify.h"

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

// The canonical form of every node whose content is an object (unset for the others),
// in node order. Without `keep_bytes` only the hashes are kept.
std::vector<std::optional<base::Result<recipe::CanonicalForm>>> CanonicalForms(
    const std::vector<resolver::Node>& nodes, bool keep_bytes) {
  std::vector<std::optional<base::Result<recipe::CanonicalForm>>> out(nodes.size());
  base::ForEachIndex(nodes.size(), kParallelNodes, [&](std::size_t i) {
    const base::json::Value& content = nodes[i].content;
    if (!content.is_object()) return;
    auto form = recipe::Canonical(content.as_object());
    if (form && !keep_bytes) std::string().swap(form->bytes);
    out[i] = std::move(form);
  });
  return out;
}

}  // namespace

base::Status Verify(const resolver::Manifest& m) { return Verify(m, nullptr); }

base::Status Verify(const resolver::Manifest& m, std::vector<recipe::CanonicalForm>* forms) {
  const bool has_nodes = m.nodes && !m.nodes->empty();
  const bool has_roots = m.roots && !m.roots->empty();
  if (m.policy.empty() || !has_nodes || !has_roots || resolver::Digest(m) != m.digest) {
    return base::Fail("resolved manifest digest mismatch");
  }

  if (forms) {
    forms->clear();
    forms->reserve(m.nodes->size());
  }
  // The forms are computed ahead (on a few threads for large graphs); the checks
  // below still run node by node, so the first failing node and its message are
  // those of one pass in order.
  auto computed = CanonicalForms(*m.nodes, forms != nullptr);
  std::unordered_set<std::string> seen;
  seen.reserve(m.nodes->size());
  for (std::size_t i = 0; i < m.nodes->size(); ++i) {
    const resolver::Node& node = (*m.nodes)[i];
    auto ref = recipe::ParseReference(node.ref, /*allow_floating=*/false);
    if (!ref) return std::unexpected(ref.error());

    const std::string canonical = ref->String();
    const base::json::Value* id = node.content.find("id");
    if (!node.content.is_object() || !id || !id->is_string() || id->as_string() != ref->id ||
        recipe::Version(node.content.as_object()) != ref->version || seen.contains(canonical)) {
      return base::Fail("invalid resolved node identity");
    }

    auto& form = *computed[i];
    if (!form || form->hash != node.hash) return base::Fail("recipe content hash mismatch");

    seen.insert(canonical);
    if (forms) forms->push_back(std::move(*form));
  }

  for (const std::string& root : *m.roots) {
    if (!seen.contains(root)) return base::Fail("missing resolved root");
  }
  if (m.edges) {
    for (const resolver::Edge& e : *m.edges) {
      if (!seen.contains(e.parent) || !seen.contains(e.child)) {
        return base::Fail("missing resolved dependency");
      }
    }
  }
  return {};
}

base::Status VerifyAnswers(const resolver::Manifest& m, const base::json::Object& target) {
  auto asked_text = target.find("ref");
  if (asked_text == target.end() || !asked_text->second.is_string()) return {};
  auto asked = recipe::ParseReference(asked_text->second.as_string(), /*allow_floating=*/true);
  if (!asked) return std::unexpected(asked.error());
  if (!m.roots || m.roots->empty()) return base::Fail("missing resolved root");
  for (const std::string& root : *m.roots) {
    auto ref = recipe::ParseReference(root, /*allow_floating=*/false);
    if (!ref || ref->id != asked->id || (asked->version != 0 && ref->version != asked->version)) {
      return base::Fail("missing resolved root");
    }
  }
  return {};
}

}  // namespace tovo::cli

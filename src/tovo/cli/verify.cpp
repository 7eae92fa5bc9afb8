#include "tovo/cli/verify.h"

#include <string>
#include <unordered_set>

#include "tovo/recipe/recipe.h"

namespace tovo::cli {

base::Status Verify(const resolver::Manifest& m) { return Verify(m, nullptr); }

base::Status Verify(const resolver::Manifest& m, std::vector<recipe::CanonicalForm>* forms) {
  const bool has_nodes = m.Nodes && !m.Nodes->empty();
  const bool has_roots = m.Roots && !m.Roots->empty();
  if (m.Policy.empty() || !has_nodes || !has_roots || resolver::Digest(m) != m.Digest) {
    return base::Fail("resolved manifest digest mismatch");
  }

  if (forms) {
    forms->clear();
    forms->reserve(m.Nodes->size());
  }
  std::unordered_set<std::string> seen;
  seen.reserve(m.Nodes->size());
  for (const resolver::Node& node : *m.Nodes) {
    auto ref = recipe::ParseReference(node.Ref, /*allow_floating=*/false);
    if (!ref) return std::unexpected(ref.error());

    const std::string canonical = ref->String();
    const base::json::Value* id = node.Content.find("id");
    if (!node.Content.is_object() || !id || !id->is_string() || id->as_string() != ref->ID ||
        recipe::Version(node.Content.as_object()) != ref->Version || seen.contains(canonical)) {
      return base::Fail("invalid resolved node identity");
    }

    auto form = recipe::Canonical(node.Content.as_object());
    if (!form || form->hash != node.Hash) return base::Fail("recipe content hash mismatch");

    seen.insert(canonical);
    if (forms) forms->push_back(std::move(*form));
  }

  for (const std::string& root : *m.Roots) {
    if (!seen.contains(root)) return base::Fail("missing resolved root");
  }
  if (m.Edges) {
    for (const resolver::Edge& e : *m.Edges) {
      if (!seen.contains(e.Parent) || !seen.contains(e.Child)) {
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
  if (!m.Roots || m.Roots->empty()) return base::Fail("missing resolved root");
  for (const std::string& root : *m.Roots) {
    auto ref = recipe::ParseReference(root, /*allow_floating=*/false);
    if (!ref || ref->ID != asked->ID || (asked->Version != 0 && ref->Version != asked->Version)) {
      return base::Fail("missing resolved root");
    }
  }
  return {};
}

}  // namespace tovo::cli

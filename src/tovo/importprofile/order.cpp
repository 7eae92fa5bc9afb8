// The manifest's import order and entry points, verified against the recipes:
// the manifest declares both, the client computes nothing for the registry.

#include <set>
#include <string>

#include "tovo/importprofile/internal.h"

namespace tovo::importprofile::internal {

namespace {

using Closure = std::map<std::string, std::string, std::less<>>;

// Adds `ref` and everything it references, required or optional, to `closure`.
base::Status Walk(const State& state, const std::string& ref, Closure& closure) {
  // A ref already in the closure returns at once. Because the ref is added below before its
  // references are walked, this also ends any cycle.
  if (closure.contains(ref)) return {};
  auto recipe = state.recipes.find(ref);
  if (recipe == state.recipes.end()) return base::Fail("unknown entrypoint");
  // hashes has an entry for every key of recipes, because ReadRecipe fills both together.
  closure.emplace(ref, state.hashes.find(ref)->second);
  auto refs = recipe::References(recipe->second, false);
  if (!refs) return std::unexpected(refs.error());
  for (const recipe::Reference& r : *refs) {
    // A reference to a recipe outside the pack fails as "unknown entrypoint", even when it lies
    // deep in the closure.
    if (auto st = Walk(state, r.String(), closure); !st) return st;
  }
  return {};
}

}  // namespace

base::Status CheckImportOrder(const State& state) {
  const auto& order = state.manifest->import_order;
  // With equal sizes and no repeats allowed below, the order names every recipe exactly once.
  if (order.size() != state.recipes.size()) return base::Fail("incomplete import order");
  std::set<std::string_view> placed;
  for (const std::string& entry : order) {
    auto recipe = state.recipes.find(entry);
    if (recipe == state.recipes.end() || placed.contains(entry)) {
      return base::Fail("invalid import order");
    }
    auto refs = recipe::References(recipe->second, false);
    if (!refs) return std::unexpected(refs.error());
    for (const recipe::Reference& r : *refs) {
      // Each reference must name a recipe placed earlier in the order. For example, with B
      // referencing A, the order [A, B] passes and [B, A] fails at B. A self-reference or a cycle
      // always fails here, since neither end can come first.
      if (!placed.contains(r.String())) {
        return base::Fail("missing dependency, cycle, or invalid order at " + entry);
      }
    }
    placed.insert(entry);
  }
  return {};
}

base::Status CheckEntryPoints(const State& state) {
  for (const EntryPoint& entry : state.manifest->entrypoints) {
    Closure closure;
    if (auto st = Walk(state, entry.ref, closure); !st) return st;
    // The closure size must equal the declared count, and the PackDigest of its refs and file
    // hashes must equal the declared digest.
    if (static_cast<std::int64_t>(closure.size()) != entry.recipe_count ||
        PackDigest(closure) != entry.resolved_digest) {
      return base::Fail("entrypoint closure/digest mismatch");
    }
  }
  return {};
}

}  // namespace tovo::importprofile::internal

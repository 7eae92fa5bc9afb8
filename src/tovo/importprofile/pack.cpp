// DecodePack: the limits, the manifest and the recipe items, then the checks of
// the import order, entry points and findings.

#include "tovo/importprofile/pack.h"

#include <utility>

#include "base/record.h"
#include "base/utf8.h"
#include "tovo/importprofile/internal.h"

namespace tovo::importprofile {

namespace json = base::json;

namespace internal {

// For example, "a/b" passes. "a//b", "/a" and "a/" fail because an element is empty, and "a/../b"
// fails on "..".
bool IsPackPath(std::string_view path) {
  if (path == ".") return true;
  if (path.empty() || !base::utf8::Valid(path)) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = path.find('/', start);
    // When slash is npos, the length npos - start still reaches the end of the string, so the last
    // element is taken whole.
    std::string_view element = path.substr(start, slash - start);
    if (element.empty() || element == "." || element == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

base::Result<std::string_view> ReadItem(State& state, const Item& item) {
  // Because of ||, the path is recorded only if it is valid. Any later item reusing the path then
  // fails here, whether it is a recipe or a finding.
  if (!IsPackPath(item.file) || !state.used_paths.insert(item.file).second) {
    return base::Fail("duplicate or escaping item path: " + item.file);
  }
  auto it = state.files->find(item.file);
  // Compares the hex SHA-256 of the file with the manifest's hash. The returned view points into
  // state.files and lives only as long as that map.
  if (it == state.files->end() || Digest(it->second) != item.sha256) {
    return base::Fail(item.file + ": source hash mismatch or missing file");
  }
  return std::string_view(it->second);
}

}  // namespace internal

namespace {

base::Status CheckFiles(const PackFiles& files) {
  std::size_t total = 0;
  for (const auto& [path, bytes] : files) {
    // A backslash is refused here even though IsPackPath accepts it.
    if (!internal::IsPackPath(path) || path.find('\\') != std::string::npos ||
        bytes.size() > kMaxFileBytes) {
      return base::Fail("invalid pack artifact path/size: " + path);
    }
    total += bytes.size();
  }
  // The same limits as the directory reader, rechecked so that DecodePack enforces them for any
  // PackFiles it is given.
  if (total > kMaxPackBytes || files.size() > kMaxFiles) return base::Fail("pack exceeds limits");
  return {};
}

base::Result<Manifest> ReadManifest(std::string_view text) {
  auto value = json::Read(text);
  if (!value) return base::Fail("manifest.json: invalid JSON");
  Manifest manifest;
  if (!json::Decode(*value, manifest)) return base::Fail("manifest.json: invalid manifest");
  return manifest;
}

base::Result<Recipe> ReadRecipe(internal::State& state, const Item& item) {
  auto bytes = internal::ReadItem(state, item);
  if (!bytes) return std::unexpected(bytes.error());
  auto doc = recipe::Decode(*bytes);
  if (!doc) return base::Fail(item.file + " mapping: " + doc.error().text);
  // The ref is rebuilt from the decoded recipe's own key. A manifest ref that differs from it
  // fails, and so does a second item for the same recipe.
  std::string ref = "recipe://" + recipe::Key(*doc);
  if (ref != item.ref || state.recipes.contains(ref)) {
    return base::Fail("recipe identity mismatch or duplicate: " + item.ref);
  }
  Recipe out;
  // The documentation mapping edits the document before the canonical hash is taken.
  // canonical_hash therefore covers the mapped form, while source_hash stays the hash of the file
  // bytes.
  if (auto st = internal::MapDocumentation(*doc, out.mappings); !st) {
    return std::unexpected(st.error());
  }
  auto canonical = recipe::Canonical(*doc);
  if (!canonical) return std::unexpected(canonical.error());
  out.canonical_hash = std::move(canonical->hash);
  out.source_hash = item.sha256;
  out.raw = std::string(*bytes);
  // state keeps its own copy of the mapped document for the order and entry-point checks, because
  // content takes the document next.
  state.recipes.emplace(ref, *doc);
  state.hashes.emplace(ref, item.sha256);
  out.content = std::move(*doc);
  return out;
}

}  // namespace

// Checks run in a fixed order and the first failure is returned. The order is: limits, manifest
// presence and hash, profile and counts, each recipe, the recipe digest, import order, entry
// points, then findings.
base::Result<Pack> DecodePack(PackFiles files, std::string_view expected_manifest_hash) {
  if (auto st = CheckFiles(files); !st) return std::unexpected(st.error());
  auto manifest_file = files.find("manifest.json");
  if (manifest_file == files.end()) return base::Fail("manifest.json missing");
  Pack pack;
  pack.profile = std::string(kProfile);
  pack.manifest_hash = Digest(manifest_file->second);
  // An empty expected hash skips this comparison.
  if (!expected_manifest_hash.empty() && pack.manifest_hash != expected_manifest_hash) {
    return base::Fail("manifest source hash mismatch");
  }
  auto manifest = ReadManifest(manifest_file->second);
  if (!manifest) return std::unexpected(manifest.error());
  pack.manifest = std::move(*manifest);
  const Manifest& m = pack.manifest;
  if (m.pack_id != kPackId || m.version != kManifestVersion) {
    return base::Fail("unsupported import profile");
  }
  if (m.recipe_count != static_cast<std::int64_t>(m.recipes.size()) ||
      m.finding_count != static_cast<std::int64_t>(m.findings.size())) {
    return base::Fail("manifest counts mismatch");
  }

  internal::State state;
  // state holds pointers to files and m, so files is moved into the pack only after the last check
  // that uses state.
  state.files = &files;
  state.manifest = &m;
  pack.recipes.reserve(m.recipes.size());
  for (const Item& item : m.recipes) {
    auto recipe = ReadRecipe(state, item);
    if (!recipe) return std::unexpected(recipe.error());
    pack.recipes.push_back(std::move(*recipe));
  }
  // state.hashes is keyed by ref, so the digest covers the recipes in ref order, not manifest
  // order.
  if (PackDigest(state.hashes) != m.recipes_digest)
    return base::Fail("pack recipe digest mismatch");
  pack.source_digest = m.recipes_digest;

  // The order and entry-point checks need every recipe in state, so they run after the recipe
  // loop. Findings come last and resolve their targets against the same recipes.
  if (auto st = internal::CheckImportOrder(state); !st) return std::unexpected(st.error());
  if (auto st = internal::CheckEntryPoints(state); !st) return std::unexpected(st.error());
  auto findings = internal::ReadFindings(state);
  if (!findings) return std::unexpected(findings.error());
  pack.findings = std::move(*findings);
  // Every file read becomes an artifact, whether the manifest lists it or not.
  pack.artifacts = std::move(files);
  return pack;
}

}  // namespace tovo::importprofile

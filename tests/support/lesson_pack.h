// Small lesson packs for tests: a valid pack of two recipes (one referencing the
// other) and one finding, whose parts a test changes to break one thing.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "tovo/importprofile/pack.h"

namespace tovo::importprofile::testing {

namespace json = base::json;

// The second recipe, in YAML, with `tail` (members at the top level) added.
inline std::string TopRecipe(const std::string& tail =
                                 "references:\n"
                                 "  - recipe://t/base@1\n"
                                 "docs:\n"
                                 "  - url: https://docs.example/guide\n"
                                 "    version: \"1.2\"\n") {
  return "id: t/top\nversion: 1\nkind: pattern\nintent: Top\n" + tail;
}

// The finding, in JSON, with `members` put before the closing brace, so each added member must
// start with a comma, as in `,"note":"x"`. With no members, the finding names the second recipe.
inline std::string FindingText(const std::string& members = "") {
  return R"({"id":"f-1","recipe":"recipe://t/top@1","recorded_by":"qa",)"
         R"("recorded_at":"2026-01-01","status":"reproduced",)"
         R"("evidence":[{"type":"command_result","observed":false}])" +
         members + "}";
}

// A pack that a test builds from its public fields: the test sets a field, then calls Files(),
// which computes a manifest that agrees with the recipes and findings as they stand then.
struct TestPack {
  // One item: `file` is its name among the pack's files, and `text` is the content its digest is
  // taken from.
  struct File {
    std::string file;
    std::string key;  // the item's ref (recipes) or id (findings)
    std::string text;
  };
  struct Entry {
    std::string ref;
    std::vector<std::string> closure;  // counted and hashed for the declared values
  };

  // The first recipe is JSON and stands alone. The second is YAML and references the first, so
  // import_order and the one entrypoint's closure list the first before the second.
  std::vector<File> recipes = {
      {"recipes/base.json", "recipe://t/base@1",
       R"({"id":"t/base","version":1,"kind":"idiom","intent":"Base"})"},
      {"recipes/top.yaml", "recipe://t/top@1", TopRecipe()},
  };
  std::vector<File> findings = {{"findings/f.json", "f-1", FindingText()}};
  std::vector<std::string> import_order = {"recipe://t/base@1", "recipe://t/top@1"};
  std::vector<Entry> entrypoints = {
      {"recipe://t/top@1", {"recipe://t/base@1", "recipe://t/top@1"}}};
  // Files besides the items and the manifest.
  PackFiles extra;
  // Changes the computed manifest before it is written.
  std::function<void(json::Object&)> edit_manifest;
  // Changes the files last, manifest included.
  std::function<void(PackFiles&)> edit_files;

  // Digest of the text of the recipe whose key is `ref`. A ref with no recipe here gets 64 '0'
  // characters instead, so an entry may name a ref that the pack lacks.
  std::string FileHash(const std::string& ref) const {
    for (const File& f : recipes) {
      if (f.key == ref) return Digest(f.text);
    }
    return std::string(64, '0');
  }

  json::Object Manifest() const {
    json::Object m;
    m["pack_id"] = "lorekeep-lessons";
    m["version"] = json::Value::Integer(1);
    m["recipe_count"] = json::Value::Integer(static_cast<std::int64_t>(recipes.size()));
    m["finding_count"] = json::Value::Integer(static_cast<std::int64_t>(findings.size()));
    // Keyed by ref, so two recipes with one key count once in recipes_digest, while each still
    // gets its own item and adds to recipe_count.
    std::map<std::string, std::string, std::less<>> hashes;
    json::Array items;
    for (const File& f : recipes) {
      hashes[f.key] = Digest(f.text);
      items.push_back(json::Object{{"ref", f.key}, {"file", f.file}, {"sha256", Digest(f.text)}});
    }
    m["recipes_digest"] = PackDigest(hashes);
    m["recipes"] = std::move(items);
    json::Array finding_items;
    for (const File& f : findings) {
      finding_items.push_back(
          json::Object{{"id", f.key}, {"file", f.file}, {"sha256", Digest(f.text)}});
    }
    m["findings"] = std::move(finding_items);
    json::Array order;
    for (const std::string& r : import_order) order.push_back(r);
    m["import_order"] = std::move(order);
    json::Array entries;
    for (const Entry& e : entrypoints) {
      // Likewise, a ref listed twice in a closure is hashed once, though recipe_count and
      // resolved_order keep both copies.
      std::map<std::string, std::string, std::less<>> closure;
      json::Array resolved;
      for (const std::string& r : e.closure) {
        closure[r] = FileHash(r);
        resolved.push_back(r);
      }
      entries.push_back(json::Object{
          {"ref", e.ref},
          {"recipe_count", json::Value::Integer(static_cast<std::int64_t>(e.closure.size()))},
          {"resolved_digest", PackDigest(closure)},
          {"resolved_order", std::move(resolved)}});
    }
    m["entrypoints"] = std::move(entries);
    return m;
  }

  // Order matters: extra comes first, so an item of the same name replaces it. The manifest is
  // computed from the fields alone, so a file changed in edit_files keeps its old digest in the
  // manifest, which is how a test breaks a hash.
  PackFiles Files() const {
    PackFiles files = extra;
    for (const File& f : recipes) files[f.file] = f.text;
    for (const File& f : findings) files[f.file] = f.text;
    json::Object m = Manifest();
    if (edit_manifest) edit_manifest(m);
    files["manifest.json"] =
        json::Write(json::Value(std::move(m)), json::Escape::Print, json::Layout::Indent2);
    if (edit_files) edit_files(files);
    return files;
  }
};

}  // namespace tovo::importprofile::testing

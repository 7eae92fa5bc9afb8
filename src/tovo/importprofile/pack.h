// Lesson packs: a directory of recipe and finding files with a "manifest.json",
// read and validated in full on the workstation before an import uploads it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/record_fields.h"
#include "tovo/recipe/recipe.h"

namespace tovo::importprofile {

// Relative "/"-separated path -> the file's bytes: every file under the pack
// directory, listed or not.
using PackFiles = std::map<std::string, std::string, std::less<>>;

inline constexpr std::size_t kMaxFiles = 256;
inline constexpr std::size_t kMaxFileBytes = 1048576;
inline constexpr std::size_t kMaxPackBytes = 16777216;

inline constexpr std::string_view kPackId = "lorekeep-lessons";
inline constexpr std::int64_t kManifestVersion = 1;
inline constexpr std::string_view kProfile = "reference_import/lorekeep-lessons-v1";

struct Item {
  std::string ref;  // recipe items: "recipe://" id "@" version
  std::string id;   // finding items: the finding's id
  std::string file;
  std::string sha256;

  static constexpr auto kFields =
      std::tuple{base::json::F("ref", &Item::ref), base::json::F("id", &Item::id),
                 base::json::F("file", &Item::file), base::json::F("sha256", &Item::sha256)};
};

struct EntryPoint {
  std::string ref;
  std::int64_t recipe_count = 0;
  std::string resolved_digest;
  std::vector<std::string> resolved_order;  // carried as declared, never checked

  static constexpr auto kFields =
      std::tuple{base::json::F("ref", &EntryPoint::ref),
                 base::json::F("recipe_count", &EntryPoint::recipe_count),
                 base::json::F("resolved_digest", &EntryPoint::resolved_digest),
                 base::json::F("resolved_order", &EntryPoint::resolved_order)};
};

struct Manifest {
  std::string pack_id;
  std::int64_t version = 0;
  std::int64_t recipe_count = 0;
  std::int64_t finding_count = 0;
  std::string recipes_digest;
  std::vector<Item> recipes;
  std::vector<Item> findings;
  std::vector<std::string> import_order;
  std::vector<EntryPoint> entrypoints;

  static constexpr auto kFields =
      std::tuple{base::json::F("pack_id", &Manifest::pack_id),
                 base::json::F("version", &Manifest::version),
                 base::json::F("recipe_count", &Manifest::recipe_count),
                 base::json::F("finding_count", &Manifest::finding_count),
                 base::json::F("recipes_digest", &Manifest::recipes_digest),
                 base::json::F("recipes", &Manifest::recipes),
                 base::json::F("findings", &Manifest::findings),
                 base::json::F("import_order", &Manifest::import_order),
                 base::json::F("entrypoints", &Manifest::entrypoints)};
};

struct Recipe {
  recipe::Document content;    // decoded, documentation entries mapped
  std::string source_hash;     // the item's sha256
  std::string canonical_hash;  // content hash of `content`
  std::string raw;             // the file's bytes as read
  std::vector<std::string> mappings;
};

struct Finding {
  base::json::Object content;
  std::string source_hash;
  std::string raw;
  bool imported = true;
  bool independently_verified = false;
};

// A pack that passed every check. The client never writes one out.
struct Pack {
  std::string profile;
  std::string manifest_hash;
  std::string source_digest;
  importprofile::Manifest manifest;
  std::vector<Recipe> recipes;
  std::vector<Finding> findings;
  PackFiles artifacts;
};

// The SHA-256 of the one manifest the client accepts (the shipped pack's).
extern const std::string_view kAcceptedManifestHash;

// Reads the directory (or single file) at `path` and validates it against the
// accepted manifest.
base::Result<Pack> LoadDirectory(const std::string& path);

// Validates pack files; an empty `expected_manifest_hash` skips the manifest check.
base::Result<Pack> DecodePack(PackFiles files, std::string_view expected_manifest_hash);

// SHA-256 of `bytes` as 64 lowercase hexadecimal digits.
std::string Digest(std::string_view bytes);

// "sha256:" and the Digest of the compact JSON list of {"ref","sha256"} objects
// in ascending byte order of the references.
std::string PackDigest(const std::map<std::string, std::string, std::less<>>& hashes);

}  // namespace tovo::importprofile

// Recipe documents: strict decoding, the schema, canonical form and content hash,
// references and documentation records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_tree.h"
#include "base/record_fields.h"

namespace tovo::recipe {

// One JSON object; numbers keep their decimal text.
using Document = base::json::Object;

inline constexpr std::size_t kMaxInput = 1048576;

// Decodes one YAML or JSON recipe file: limits, tree walk, schema, normalisation.
base::Result<Document> Decode(std::string_view bytes);

// Validates a value against the recipe schema; the error is the one-line violation.
base::Status ValidateSchema(const base::json::Value& doc);
// The schema identifier URI named in violation lines.
extern const std::string_view kSchemaId;

struct CanonicalForm {
  std::string bytes;  // compact canonical JSON, no final line feed
  std::string hash;   // "sha256:" + 64 hex digits
};
base::Result<CanonicalForm> Canonical(const Document& doc);
// The same for a document's object node, as for a Document of the same content.
base::Result<CanonicalForm> Canonical(const base::json::TreeNode& doc);

// The member `key` of a recipe document, held or read in place, or nullptr.
inline const base::json::Value* Member(const Document& doc, std::string_view key) {
  auto it = doc.find(key);
  return it == doc.end() ? nullptr : &it->second;
}
inline const base::json::TreeNode* Member(const base::json::TreeNode& doc, std::string_view key) {
  return doc.find(key);
}

// id "@" version; never fails.
std::string Key(const Document& doc);
std::string Key(const base::json::TreeNode& doc);
std::int64_t Version(const Document& doc);
std::int64_t Version(const base::json::TreeNode& doc);

struct Reference {
  std::string id;
  std::int64_t version = 0;  // 0 for a floating reference
  std::string alias;
  bool required = true;
  std::int64_t position = 0;

  // "recipe://" id "@" (version or "latest").
  std::string String() const;
};

base::Result<Reference> ParseReference(std::string_view text, bool allow_floating);
base::Result<std::vector<Reference>> References(const Document& doc, bool allow_floating);

struct Documentation {
  std::string id, url, type, title, vendor, package, version, applicable_version, checked_version,
      checked_at, section;
  static constexpr auto kFields = std::tuple{
      base::json::F("id", &Documentation::id),
      base::json::F("url", &Documentation::url),
      base::json::F("type", &Documentation::type, base::json::Omit::Empty),
      base::json::F("title", &Documentation::title, base::json::Omit::Empty),
      base::json::F("vendor", &Documentation::vendor, base::json::Omit::Empty),
      base::json::F("package", &Documentation::package, base::json::Omit::Empty),
      base::json::F("version", &Documentation::version, base::json::Omit::Empty),
      base::json::F("applicable_version", &Documentation::applicable_version,
                    base::json::Omit::Empty),
      base::json::F("checked_version", &Documentation::checked_version, base::json::Omit::Empty),
      base::json::F("checked_at", &Documentation::checked_at, base::json::Omit::Empty),
      base::json::F("section", &Documentation::section, base::json::Omit::Empty)};
};
base::Result<std::vector<Documentation>> DocumentationRecords(const Document& doc);

}  // namespace tovo::recipe

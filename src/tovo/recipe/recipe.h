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
#include "base/record.h"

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

// id "@" version; never fails.
std::string Key(const Document& doc);
std::int64_t Version(const Document& doc);

struct Reference {
  std::string ID;
  std::int64_t Version = 0;  // 0 for a floating reference
  std::string Alias;
  bool Required = true;
  std::int64_t Position = 0;

  // "recipe://" ID "@" (Version or "latest").
  std::string String() const;
};

base::Result<Reference> ParseReference(std::string_view text, bool allow_floating);
base::Result<std::vector<Reference>> References(const Document& doc, bool allow_floating);

struct Documentation {
  std::string ID, URL, Type, Title, Vendor, Package, Version, ApplicableVersion, CheckedVersion,
      CheckedAt, Section;
  static constexpr auto kFields = std::tuple{
      base::json::F("id", &Documentation::ID),
      base::json::F("url", &Documentation::URL),
      base::json::F("type", &Documentation::Type, base::json::Omit::Empty),
      base::json::F("title", &Documentation::Title, base::json::Omit::Empty),
      base::json::F("vendor", &Documentation::Vendor, base::json::Omit::Empty),
      base::json::F("package", &Documentation::Package, base::json::Omit::Empty),
      base::json::F("version", &Documentation::Version, base::json::Omit::Empty),
      base::json::F("applicable_version", &Documentation::ApplicableVersion,
                    base::json::Omit::Empty),
      base::json::F("checked_version", &Documentation::CheckedVersion, base::json::Omit::Empty),
      base::json::F("checked_at", &Documentation::CheckedAt, base::json::Omit::Empty),
      base::json::F("section", &Documentation::Section, base::json::Omit::Empty)};
};
base::Result<std::vector<Documentation>> DocumentationRecords(const Document& doc);

}  // namespace tovo::recipe

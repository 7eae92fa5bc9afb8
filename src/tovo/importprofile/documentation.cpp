// The documentation mapping of imported recipes: a source's text `version` says
// which version the source applies to, so it is kept and also recorded as
// `applicable_version`; nothing is inferred about a checked version.

#include <string>
#include <vector>

#include "tovo/importprofile/internal.h"

namespace tovo::importprofile::internal {

namespace json = base::json;

base::Status MapDocumentation(recipe::Document& doc, std::vector<std::string>& notes) {
  auto docs = doc.find("docs");
  if (docs == doc.end() || !docs->second.is_array()) return {};
  json::Array& entries = docs->second.as_array();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string at = "docs/" + std::to_string(i);
    if (!entries[i].is_object()) return base::Fail(at + ": object required");
    json::Object& entry = entries[i].as_object();
    auto version = entry.find("version");
    if (version == entry.end() || !version->second.is_string()) continue;
    auto applicable = entry.find("applicable_version");
    if (applicable != entry.end() && applicable->second != version->second) {
      return base::Fail(at + ": ambiguous version mapping");
    }
    entry["applicable_version"] = version->second;
    notes.push_back(at + "/version retained as source applicability; no checked_version inferred");
  }
  auto records = recipe::DocumentationRecords(doc);
  if (!records) return std::unexpected(records.error());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].as_object()["id"] = json::Value((*records)[i].id);
  }
  return {};
}

}  // namespace tovo::importprofile::internal

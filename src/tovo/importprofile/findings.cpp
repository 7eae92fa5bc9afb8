// The finding items of a lesson pack: attributed, about a pack recipe, with a
// supported status, and a reproduction only with its observations supplied.

#include <set>
#include <string>

#include "tovo/importprofile/internal.h"

namespace tovo::importprofile::internal {

namespace json = base::json;

namespace {

// Returns a null pointer only when the member is absent. A member that holds JSON null yields a
// pointer to that null.
const json::Value* Member(const json::Object& o, std::string_view name) {
  auto it = o.find(name);
  return it == o.end() ? nullptr : &it->second;
}

// Counts a JSON null the same as a missing member.
bool Present(const json::Object& o, std::string_view name) {
  const json::Value* v = Member(o, name);
  return v && !v->is_null();
}

// A reproduction stands only on observations: at least one observation entry,
// and every one of them supplies what it observed.
bool Observed(const json::Object& finding) {
  const json::Value* evidence = Member(finding, "evidence");
  if (!evidence || !evidence->is_array()) return false;
  bool any = false;
  for (const json::Value& entry : evidence->as_array()) {
    // Entries are skipped if they are not objects, lack a string type, or have another type. Only
    // the two observation types count, and one of them without a non-null "observed" fails the
    // whole check at once.
    if (!entry.is_object()) continue;
    const json::Value* type = Member(entry.as_object(), "type");
    if (!type || !type->is_string()) continue;
    if (type->as_string() != "command_result" && type->as_string() != "isolated_expression_probe") {
      continue;
    }
    if (!Present(entry.as_object(), "observed")) return false;
    any = true;
  }
  // Yields false for a missing or empty evidence array, or for one holding only skipped entries.
  return any;
}

base::Result<json::Object> ReadFinding(const Item& item, std::string_view bytes) {
  json::ReadOptions options;
  options.first_value_only = true;
  auto value = json::Read(bytes, options);
  if (!value) return base::Fail(item.file + ": invalid finding JSON");
  // A top-level null becomes an empty object. It then fails in ReadFindings on the missing id
  // rather than here.
  if (value->is_null()) return json::Object();
  if (!value->is_object()) return base::Fail(item.file + ": finding must be a JSON object");
  return std::move(value->as_object());
}

}  // namespace

// Must run after the recipes are read, because a finding's "recipe" has to be a key already in
// state.recipes. Every item goes through ReadItem, so a path already used by a recipe or by
// another finding fails there as a duplicate.
base::Result<std::vector<Finding>> ReadFindings(State& state) {
  std::vector<Finding> out;
  std::set<std::string, std::less<>> seen;
  for (const Item& item : state.manifest->findings) {
    auto bytes = ReadItem(state, item);
    if (!bytes) return std::unexpected(bytes.error());
    auto content = ReadFinding(item, *bytes);
    if (!content) return std::unexpected(content.error());
    const json::Value* id = Member(*content, "id");
    // The id must equal the manifest item's id, and `seen` rejects a second item with the same id.
    if (!id || !id->is_string() || id->as_string() != item.id || !seen.insert(item.id).second) {
      return base::Fail("finding identity mismatch");
    }
    const json::Value* target = Member(*content, "recipe");
    if (!target || !target->is_string() || !state.recipes.contains(target->as_string())) {
      return base::Fail("unknown finding target");
    }
    // Attribution only has to be present and non-null; its type is not checked.
    if (!Present(*content, "recorded_by") || !Present(*content, "recorded_at")) {
      return base::Fail("finding attribution missing");
    }
    const json::Value* status = Member(*content, "status");
    if (!status || !status->is_string() ||
        (status->as_string() != "unverified" && status->as_string() != "reproduced")) {
      return base::Fail("unsupported imported finding status");
    }
    // An unverified finding needs no evidence; a reproduced one must pass Observed.
    if (status->as_string() == "reproduced" && !Observed(*content)) {
      return base::Fail("imported reproduction lacks supplied observation");
    }
    Finding finding;
    finding.content = std::move(*content);
    finding.source_hash = item.sha256;
    // raw keeps the exact file bytes beside the parsed content.
    finding.raw = std::string(*bytes);
    out.push_back(std::move(finding));
  }
  return out;
}

}  // namespace tovo::importprofile::internal

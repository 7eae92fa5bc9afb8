// Documentation records of a recipe: the `docs` list, checked, with stable ids.

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/sha256.h"
#include "base/uri.h"
#include "tovo/recipe/recipe.h"

namespace tovo::recipe {

namespace json = base::json;

namespace {

// Compares ignoring ASCII letter case only; other bytes, non-ASCII ones included, must match
// exactly.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct FieldSlot {
  std::string_view key;
  std::string Documentation::*member;
};

// Maps each accepted key to the member it fills; ReadRecord sizes its per-slot arrays from this
// table.
constexpr std::array<FieldSlot, 11> kSlots{{
    {"id", &Documentation::id},
    {"url", &Documentation::url},
    {"type", &Documentation::type},
    {"title", &Documentation::title},
    {"vendor", &Documentation::vendor},
    {"package", &Documentation::package},
    {"version", &Documentation::version},
    {"applicable_version", &Documentation::applicable_version},
    {"checked_version", &Documentation::checked_version},
    {"checked_at", &Documentation::checked_at},
    {"section", &Documentation::section},
}};

// Members match the record's keys whatever their letter case; an exact match wins
// over one that differs in case.
bool ReadRecord(const json::Value& item, Documentation& out) {
  if (!item.is_object()) return false;
  std::array<const json::Value*, kSlots.size()> chosen{};
  std::array<bool, kSlots.size()> exact{};
  for (const auto& [name, value] : item.as_object()) {
    for (std::size_t s = 0; s < kSlots.size(); ++s) {
      if (!EqualFold(name, kSlots[s].key)) continue;
      // Any case variant of a known key must be a string or null, even one that would lose to an
      // exact match; keys not in the table may hold anything.
      if (!value.is_string() && !value.is_null()) return false;
      bool is_exact = name == kSlots[s].key;
      // An exact match, once taken, stays; before that each later variant replaces the earlier, so
      // "URL" then "Url" keeps "Url", and "url" beats both.
      if (!exact[s]) {
        chosen[s] = &value;
        exact[s] = is_exact;
      }
    }
  }
  for (std::size_t s = 0; s < kSlots.size(); ++s) {
    // A null or absent member leaves the field empty, as the resized record made it.
    if (chosen[s] && chosen[s]->is_string()) out.*kSlots[s].member = chosen[s]->as_string();
  }
  return true;
}

bool IsWebUrl(std::string_view text) {
  auto u = base::uri::Parse(text);
  return u && (u->scheme == "http" || u->scheme == "https") && !u->host.empty() && !u->has_userinfo;
}

std::string DerivedId(const Documentation& d) {
  std::string input = d.url;
  for (const std::string* part : {&d.package, &d.version, &d.applicable_version, &d.section}) {
    input.push_back('\0');
    input += *part;
  }
  // Twelve digest bytes give 24 hex digits after the prefix.
  return "doc-" + base::Hex(base::Sha256(input).substr(0, 12));
}

}  // namespace

base::Result<std::vector<Documentation>> DocumentationRecords(const Document& doc) {
  std::vector<Documentation> out;
  auto docs = doc.find("docs");
  // A document without a docs member has no records, which is not an error.
  if (docs == doc.end()) return out;
  if (!docs->second.is_array()) return base::Fail("/docs: invalid records");
  const json::Array& items = docs->second.as_array();
  out.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Every record's shape is checked before any URL or id, and shape failures carry no index.
    if (!ReadRecord(items[i], out[i])) return base::Fail("/docs: invalid records");
  }
  std::set<std::string, std::less<>> ids;
  for (std::size_t i = 0; i < out.size(); ++i) {
    Documentation& d = out[i];
    if (!IsWebUrl(d.url)) {
      return base::Fail("/docs/" + std::to_string(i) +
                        "/url: expected HTTP(S) URL without credentials");
    }
    // Given and derived ids share one set in array order, so a later given id equal to an earlier
    // derived one fails at the later index.
    if (d.id.empty()) d.id = DerivedId(d);
    if (!ids.insert(d.id).second) {
      return base::Fail("/docs/" + std::to_string(i) + "/id: duplicate source id");
    }
  }
  return out;
}

}  // namespace tovo::recipe

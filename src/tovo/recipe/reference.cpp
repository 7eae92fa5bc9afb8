// Recipe references: their text, canonical spelling and the `references` list.

#include <re2/re2.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tovo/recipe/internal.h"
#include "tovo/recipe/recipe.h"

namespace tovo::recipe {

namespace json = base::json;

namespace {

// Accepted references may start with this scheme; ParseReference strips it at most once, and
// Reference::String always writes it.
constexpr std::string_view kScheme = "recipe://";
// Longest identity ParseReference accepts, in bytes: 200 passes and 201 is refused.
constexpr std::size_t kMaxId = 200;
// Largest version pin ParseReference accepts; one more, 2147483648, is refused.
constexpr std::int64_t kMaxVersion = 2147483647;

// A decimal integer of an optional sign and digits, nothing else.
bool ReadDecimal(std::string_view t, std::int64_t& out) {
  // Reads only when the whole text is digits after one optional sign, so "12a" or "" gives false
  // and leaves out untouched; "-0" reads as 0.
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos) return false;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The digit check above already settled the syntax, so this only catches magnitudes past
  // INT64_MAX, which also refuses the most negative 64-bit value.
  if (ec != std::errc() || end != t.data() + t.size() || v > INT64_MAX) return false;
  out = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  return true;
}

// Prefixes an error with the JSON Pointer of list item i, e.g. At(2, "/as: ...") gives
// "/references/2/as: ...".
std::string At(std::size_t i, std::string_view rest) {
  return "/references/" + std::to_string(i) + std::string(rest);
}

}  // namespace

namespace internal {

bool IsSlug(std::string_view text) {
  // Lowercase letters and digits in hyphen-joined runs, in one or more slash-separated segments:
  // "a-1/b-2-c" matches, while "a--b", "a/", "A" and "" do not. The pattern is compiled once, on
  // first call.
  static const re2::RE2 pattern("^[a-z0-9]+(?:-[a-z0-9]+)*(?:/[a-z0-9]+(?:-[a-z0-9]+)*)*$");
  return re2::RE2::FullMatch(re2::StringPiece(text.data(), text.size()), pattern);
}

}  // namespace internal

std::string Reference::String() const {
  std::string s(kScheme);
  s += id;
  s.push_back('@');
  s += version > 0 ? std::to_string(version) : "latest";
  return s;
}

base::Result<Reference> ParseReference(std::string_view text, bool allow_floating) {
  if (text.starts_with(kScheme)) text.remove_prefix(kScheme.size());
  std::size_t at = text.find('@');
  // A second '@' makes the identity invalid, as does an empty or non-slug id; a doubled scheme
  // fails there too, since no slug contains ':'.
  if (at != std::string_view::npos && text.find('@', at + 1) != std::string_view::npos) {
    return base::Fail("reference: invalid recipe identity");
  }
  std::string_view id = text.substr(0, at);
  if (id.size() > kMaxId || !internal::IsSlug(id)) {
    return base::Fail("reference: invalid recipe identity");
  }
  Reference ref;
  ref.id = std::string(id);
  // Floating form is no '@' at all or exactly lowercase "latest"; version keeps its default, which
  // String() prints as "latest". "LATEST" falls through and fails as a version.
  if (at == std::string_view::npos || text.substr(at + 1) == "latest") {
    if (!allow_floating)
      return base::Fail("reference: published references require an integer pin");
    return ref;
  }
  std::string_view version = text.substr(at + 1);
  std::int64_t v = 0;
  // A canonical pin only: digits with no sign or leading zero, at most 10 of them so the read
  // cannot overflow, valued 1 to kMaxVersion; "01", "+1" and "1.0" all fail.
  if (version.empty() || version[0] == '0' ||
      version.find_first_not_of("0123456789") != std::string_view::npos || version.size() > 10 ||
      !ReadDecimal(version, v) || v < 1 || v > kMaxVersion) {
    return base::Fail("reference: version must be a canonical positive integer");
  }
  ref.version = v;
  return ref;
}

base::Result<std::vector<Reference>> References(const Document& doc, bool allow_floating) {
  std::vector<Reference> out;
  auto list = doc.find("references");
  // A missing or non-array "references" member is not an error and yields an empty list.
  if (list == doc.end() || !list->second.is_array()) return out;
  const json::Array& items = list->second.as_array();
  out.reserve(items.size());
  // Views into the document's alias strings, used to refuse an alias an earlier item already took.
  std::vector<std::string_view> aliases;
  static const json::Object kEmpty;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const json::Value& item = items[i];
    // Items that are neither object nor string read as an empty object and so fail the "ref" check
    // below; a bare string is read as {"ref": text}.
    const json::Object* fields = &kEmpty;
    json::Object shorthand;
    if (item.is_object()) {
      fields = &item.as_object();
    } else if (item.is_string()) {
      shorthand.emplace("ref", item.as_string());
      fields = &shorthand;
    }
    auto member = [fields](std::string_view name) -> const json::Value* {
      auto it = fields->find(name);
      return it == fields->end() ? nullptr : &it->second;
    };
    const json::Value* ref_text = member("ref");
    if (!ref_text || !ref_text->is_string()) return base::Fail(At(i, "/ref: required string"));
    auto ref = ParseReference(ref_text->as_string(), allow_floating);
    if (!ref) return base::Fail(At(i, ": ") + ref.error().text);
    // Position always records the array index; a "position" member is only checked against it.
    ref->position = static_cast<std::int64_t>(i);
    // A non-string "as" is ignored; a string must be a slug not taken by an earlier item.
    if (const json::Value* as = member("as"); as && as->is_string()) {
      const std::string& alias = as->as_string();
      bool taken = false;
      for (std::string_view a : aliases) taken = taken || a == alias;
      if (!internal::IsSlug(alias) || taken) {
        return base::Fail(At(i, "/as: invalid or duplicate alias"));
      }
      ref->alias = alias;
      aliases.push_back(as->as_string());
    }
    // required changes only for a boolean; any other value leaves the default.
    if (const json::Value* req = member("required"); req && req->is_bool()) {
      ref->required = req->as_bool();
    }
    if (const json::Value* pos = member("position")) {
      std::int64_t p = -1;
      bool ok = false;
      // Number text or string must be a plain decimal equal to the index, so 1 and "1" pass for
      // index 1, and -0 for index 0, while 1.0, 1e0, null or true fail.
      if (pos->is_number())
        ok = ReadDecimal(pos->number_text(), p);
      else if (pos->is_string())
        ok = ReadDecimal(pos->as_string(), p);
      if (!ok || p != static_cast<std::int64_t>(i)) {
        return base::Fail(At(i, "/position: must match array order"));
      }
    }
    out.push_back(std::move(*ref));
  }
  return out;
}

}  // namespace tovo::recipe

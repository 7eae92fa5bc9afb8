// Fuzz target for recipe decoding: no input may crash or hang the decoder, the JSON
// road and the YAML road must give the same value, and a decoded recipe's canonical
// form must decode again to the same canonical form and hash.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.h"
#include "tovo/recipe/internal.h"
#include "tovo/recipe/recipe.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "decode_fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  namespace internal = tovo::recipe::internal;
  auto both = internal::DecodeValue(bytes, internal::Roads::Both);
  auto yaml = internal::DecodeValue(bytes, internal::Roads::YamlOnly);
  if (both.has_value() != yaml.has_value() || (both && *both != *yaml) ||
      (!both && both.error().text != yaml.error().text)) {
    Fail("the JSON and YAML roads disagree",
         yaml ? base::json::Write(*yaml, base::json::Escape::Print, base::json::Layout::Compact)
              : yaml.error().text);
  }
  auto doc = tovo::recipe::Decode(bytes);
  if (!doc) return 0;
  // A decoded recipe may still have no canonical form (a number outside its limits).
  auto form = tovo::recipe::Canonical(*doc);
  if (!form) return 0;
  auto again = tovo::recipe::Decode(form->bytes);
  if (!again) Fail("canonical form does not decode", again.error().text);
  auto second = tovo::recipe::Canonical(*again);
  if (!second) Fail("decoded canonical form has no canonical form", second.error().text);
  if (second->bytes != form->bytes) Fail("canonical form changed", second->bytes);
  if (second->hash != form->hash) Fail("content hash changed", second->hash);
  return 0;
}

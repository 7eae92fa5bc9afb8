// The companion's JSON rules: any bytes parse or give "invalid JSON", and a parsed
// value's compact and pretty forms parse back to it, with every number already in
// the form that parsing gives it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "companion/core/json.h"
#include "support.h"

namespace {

using companion::core::json::Value;
using fuzz::Check;

void CheckNumbers(const Value& v) {
  if (v.is_number()) {
    auto form = companion::core::NumberForm(v.number_text());
    Check(form.has_value() && *form == v.number_text(), "a parsed number keeps its form");
  } else if (v.is_array()) {
    for (const auto& e : v.as_array()) CheckNumbers(e);
  } else if (v.is_object()) {
    for (const auto& [k, e] : v.as_object()) CheckNumbers(e);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto v = companion::core::Parse(fuzz::Text(data, size));
  if (!v) {
    Check(v.error().text == "invalid JSON", "the one parse message");
    return 0;
  }
  CheckNumbers(*v);
  const std::string compact = companion::core::Compact(*v);
  const std::string pretty = companion::core::Pretty(*v);
  for (const std::string* form : {&compact, &pretty}) {
    auto again = companion::core::Parse(*form);
    Check(again.has_value(), "a written form parses");
    Check(*again == *v, "a written form parses to the value");
    Check(companion::core::Compact(*again) == compact && companion::core::Pretty(*again) == pretty,
          "the forms are fixed points");
    Check(companion::core::Digest(*again) == companion::core::Digest(*v), "the digest stays");
  }
  return 0;
}

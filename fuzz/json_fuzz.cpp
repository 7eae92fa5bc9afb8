// The JSON reader and writer: any bytes read or refused without fault, and every
// value read writes, in each escaping mode and layout, a text that reads back to
// the same value and writes again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json.h"
#include "base/utf8.h"
#include "support.h"

namespace {

using base::json::Escape;
using base::json::Layout;
using base::json::ReadOptions;
using base::json::Value;
using fuzz::Check;

constexpr Escape kEscapes[] = {Escape::Print, Escape::Canonical, Escape::Companion};
constexpr Layout kLayouts[] = {Layout::Compact, Layout::Indent2};

void CheckRoundTrip(const Value& v) {
  for (Escape e : kEscapes) {
    for (Layout l : kLayouts) {
      const std::string written = base::json::Write(v, e, l);
      Check(base::utf8::Valid(written), "written JSON is valid UTF-8");
      auto again = base::json::Read(written);
      Check(again.has_value(), "written JSON reads");
      Check(*again == v, "written JSON reads as the value written");
      Check(base::json::Write(*again, e, l) == written, "writing is a fixed point");
    }
  }
}

// A string of arbitrary bytes, written as a JSON string: it reads as one string
// (invalid UTF-8 as U+FFFD), unchanged when the bytes were valid UTF-8.
void CheckString(std::string_view bytes) {
  const bool valid = base::utf8::Valid(bytes);
  for (Escape e : kEscapes) {
    if (e == Escape::Companion && !valid) continue;  // the companion writes valid text only
    std::string written;
    base::json::AppendString(written, bytes, e);
    auto read = base::json::Read(written);
    Check(read.has_value() && read->is_string(), "a written string reads as a string");
    if (valid) Check(read->as_string() == bytes, "a valid string reads back unchanged");
    std::string again;
    base::json::AppendString(again, read->as_string(), e);
    auto reread = base::json::Read(again);
    Check(reread.has_value() && *reread == *read, "a string read back is stable");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);

  auto plain = base::json::Read(text);
  ReadOptions strict;
  strict.refuse_duplicates = true;
  auto unique = base::json::Read(text, strict);
  if (unique) Check(plain.has_value() && *plain == *unique, "refusing duplicates only refuses");

  ReadOptions first;
  first.first_value_only = true;
  auto leading = base::json::Read(text, first);
  if (plain) Check(leading.has_value() && *leading == *plain, "a whole text is its first value");

  ReadOptions shallow;
  shallow.max_depth = 3;
  auto flat = base::json::Read(text, shallow);
  if (flat) Check(plain.has_value() && *plain == *flat, "a depth bound only refuses");

  if (plain) CheckRoundTrip(*plain);
  if (leading) CheckRoundTrip(*leading);
  CheckString(text);
  return 0;
}

// The JSON reader and writer: any bytes read or refused without fault, and every
// value read writes, in each escaping mode and layout, a text that reads back to
// the same value and writes again to the same bytes. The arena document reads
// every input as the reader does: the same failure and message, or the same value
// and the same bytes written from it directly. Inputs longer than 4 KiB check
// only the document, compactly written, against the reader.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/json_tree.h"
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

// Document::Parse agrees with Read (whose result is `want`) on `text`, written
// in every layout or (for long inputs, whose indented forms grow with their
// depth) compactly only.
void CheckDocument(std::string_view text, const ReadOptions& options,
                   const std::expected<Value, base::json::ReadError>& want,
                   bool every_layout = true) {
  auto got = base::json::Tree::Parse(std::string(text), options);
  Check(got.has_value() == want.has_value(), "the document reads or refuses as Read");
  if (!want) {
    Check(got.error().failure == want.error().failure, "the document fails as Read");
    Check(got.error().message == want.error().message, "the document's message is Read's");
    return;
  }
  Check(base::json::ToValue(got->root()) == *want, "the document copies out as Read's value");
  for (Escape e : kEscapes) {
    for (Layout l : kLayouts) {
      if (!every_layout && l != Layout::Compact) continue;
      std::string direct;
      base::json::Writer w(direct, e, l);
      w.Write(got->root());
      Check(direct == base::json::Write(*want, e, l), "the document writes Read's bytes");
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

// Longer inputs, which reach past the sizes of the arena's blocks, check the
// document against the reader alone, so that each stays well within the
// fuzzer's time limit.
constexpr std::size_t kLongInput = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Text(data, size);

  auto plain = base::json::Read(text);
  if (size > kLongInput) {
    CheckDocument(text, {}, plain, false);
    return 0;
  }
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

  CheckDocument(text, {}, plain);
  CheckDocument(text, strict, unique);
  CheckDocument(text, first, leading);
  CheckDocument(text, shallow, flat);
  ReadOptions hooked;
  hooked.number_hook = [](std::string_view n) -> std::optional<std::string> {
    if (n.find('.') != std::string_view::npos) return std::nullopt;
    return "~" + std::string(n);
  };
  CheckDocument(text, hooked, base::json::Read(text, hooked));

  if (plain) CheckRoundTrip(*plain);
  if (leading) CheckRoundTrip(*leading);
  CheckString(text);
  return 0;
}

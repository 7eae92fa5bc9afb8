// The import request and report records, exchanged with POST "/imports".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/record.h"
#include "base/record_list.h"

namespace tovo::importpack {

// File bytes, written in JSON as standard base64 text with padding.
struct Bytes {
  // Raw bytes rather than text. NUL and 0xff bytes are held as they are, as the test's two-byte
  // content shows.
  std::string data;
  bool operator==(const Bytes&) const = default;
};

// One pack file sent in a request: its pack-relative path and its bytes.
struct File {
  std::string path;
  Bytes content;

  // The codec reads this table to map each JSON key to a member. The request test's expected
  // output shows that keys are written in tuple order.
  static constexpr auto kFields =
      std::tuple{base::json::F("path", &File::path), base::json::F("content", &File::content)};
};

// Body of the import request. The two flags default to false and are written even when false; the
// test's expected text includes "publish":false.
struct Request {
  std::vector<File> files;
  std::string manifest_hash;
  bool commit = false;
  bool publish = false;

  static constexpr auto kFields = std::tuple{
      base::json::F("files", &Request::files),
      base::json::F("manifest_hash", &Request::manifest_hash),
      base::json::F("commit", &Request::commit), base::json::F("publish", &Request::publish)};
};

// The outcome of one pack item, as the registry reports it.
struct Item {
  std::string kind;
  std::string ref;
  std::string source_hash;
  std::string canonical_hash;
  std::string status;
  // A list whose entries must all be strings. The report test's mappings case, ["a",1], shows that
  // one non-string entry fails the whole report decode.
  std::optional<base::json::List<std::string>> mappings;
  std::string target;
  std::string error;
  std::string imported_status;
  bool independently_verified = false;

  static constexpr auto kFields =
      std::tuple{base::json::F("kind", &Item::kind),
                 base::json::F("ref", &Item::ref),
                 base::json::F("source_hash", &Item::source_hash),
                 base::json::F("canonical_hash", &Item::canonical_hash, base::json::Omit::Empty),
                 base::json::F("status", &Item::status),
                 base::json::F("mappings", &Item::mappings),
                 base::json::F("target", &Item::target, base::json::Omit::Empty),
                 base::json::F("error", &Item::error, base::json::Omit::Empty),
                 base::json::F("imported_status", &Item::imported_status, base::json::Omit::Empty),
                 base::json::F("independently_verified", &Item::independently_verified)};
};

struct Closure {
  std::string ref;
  std::int64_t recipe_count = 0;
  std::string resolved_digest;
  std::string source_digest;

  static constexpr auto kFields = std::tuple{
      base::json::F("ref", &Closure::ref), base::json::F("recipe_count", &Closure::recipe_count),
      base::json::F("resolved_digest", &Closure::resolved_digest),
      base::json::F("source_digest", &Closure::source_digest)};
};

// The registry's import report; the client reads only `complete`.
struct Report {
  std::string profile;
  std::string manifest_hash;
  std::string archive_hash;
  std::string source_digest;
  bool dry_run = false;
  bool publish = false;
  // A JSON null here leaves the value false instead of failing the decode, as the report test's
  // last case shows.
  bool complete = false;
  std::int64_t recipe_count = 0;
  std::int64_t finding_count = 0;
  std::int64_t artifact_count = 0;
  std::optional<base::json::List<Item>> items;
  std::optional<base::json::List<Closure>> closures;

  // The report test shows the decode rules. Keys not listed here are ignored, and a JSON null for
  // a listed key is accepted. A value of the wrong type fails the whole decode, such as a
  // fractional count, a count beyond int64 range, or an object where a list is expected.
  static constexpr auto kFields =
      std::tuple{base::json::F("profile", &Report::profile),
                 base::json::F("manifest_hash", &Report::manifest_hash),
                 base::json::F("archive_hash", &Report::archive_hash),
                 base::json::F("source_digest", &Report::source_digest),
                 base::json::F("dry_run", &Report::dry_run),
                 base::json::F("publish", &Report::publish),
                 base::json::F("complete", &Report::complete),
                 base::json::F("recipe_count", &Report::recipe_count),
                 base::json::F("finding_count", &Report::finding_count),
                 base::json::F("artifact_count", &Report::artifact_count),
                 base::json::F("items", &Report::items),
                 base::json::F("closures", &Report::closures)};
};

}  // namespace tovo::importpack

namespace base::json {

// Makes Bytes appear in JSON as one base64 string rather than as an object with fields.
template <>
struct Codec<tovo::importpack::Bytes> {
  static void Encode(Writer& w, const tovo::importpack::Bytes& b);
  template <Source S>
  static bool Decode(const S& v, tovo::importpack::Bytes& out) {
    // A JSON null is accepted and leaves `out` as it was, so a null content keeps whatever the
    // File already held.
    if (v.is_null()) return true;
    // Any non-string fails, such as the number 7 in the content test. A string must pass strict
    // base64 decoding.
    return v.is_string() && DecodeText(v.as_string(), out);
  }
  // Bytes with no data count as empty for any codec code that asks.
  static bool Empty(const tovo::importpack::Bytes& b) { return b.data.empty(); }

 private:
  // The bytes of base64 text.
  static bool DecodeText(std::string_view text, tovo::importpack::Bytes& out);
};

}  // namespace base::json

// Base64 text of the import files' bytes.

#include "tovo/importpack/importpack.h"

#include "base/base64.h"

namespace base::json {

// Writes the raw bytes as a single base64 JSON string. Empty data gives an empty string, as the
// test's ".empty" file shows.
void Codec<tovo::importpack::Bytes>::Encode(Writer& w, const tovo::importpack::Bytes& b) {
  w.String(base::Base64(b.data));
}

bool Codec<tovo::importpack::Bytes>::DecodeText(std::string_view text,
                                                tovo::importpack::Bytes& out) {
  // If the base64 decode fails, `out` is left untouched and the whole enclosing record decode
  // fails.
  auto bytes = base::DecodeBase64(text);
  if (!bytes) return false;
  out.data = std::move(*bytes);
  return true;
}

}  // namespace base::json

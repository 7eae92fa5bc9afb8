// Base64 text of the import files' bytes.

#include "tovo/importpack/importpack.h"

#include "base/base64.h"

namespace base::json {

void Codec<tovo::importpack::Bytes>::Encode(Writer& w, const tovo::importpack::Bytes& b) {
  w.String(base::Base64(b.data));
}

bool Codec<tovo::importpack::Bytes>::Decode(const Value& v, tovo::importpack::Bytes& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  auto bytes = base::DecodeBase64(v.as_string());
  if (!bytes) return false;
  out.data = std::move(*bytes);
  return true;
}

}  // namespace base::json

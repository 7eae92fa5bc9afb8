#include "tovo/resolver/manifest.h"

#include "base/sha256.h"

namespace tovo::resolver {

std::string DigestJson(const Manifest& m) {
  using base::json::Writer;
  std::string out;
  Writer w(out, base::json::Escape::Print, base::json::Layout::Compact);
  w.BeginObject();
  w.Key("policy");
  w.String(m.policy);
  w.Key("roots");
  base::json::Encode(w, m.roots);
  // Each node contributes its pin only: reference and content hash.
  w.Key("nodes");
  w.BeginArray();
  if (m.nodes) {
    for (const Node& n : *m.nodes) {
      w.BeginObject();
      w.Key("ref");
      w.String(n.ref);
      w.Key("content_hash");
      w.String(n.hash);
      w.EndObject();
    }
  }
  w.EndArray();
  w.Key("edges");
  base::json::Encode(w, m.edges);
  w.EndObject();
  return out;
}

std::string Digest(const Manifest& m) {
  static constexpr std::string_view kTag{"tovo.resolve.v1\0", 16};
  std::string input(kTag);
  input += DigestJson(m);
  return "sha256:" + base::Sha256Hex(input);
}

}  // namespace tovo::resolver

#include "tovo/resolver/manifest.h"

#include "base/sha256.h"

namespace tovo::resolver {

namespace {

// Writes the digest's JSON text through `w`.
void WriteDigestJson(base::json::Writer& w, const Manifest& m) {
  w.BeginObject();
  w.Key("policy");
  w.String(m.policy);
  w.Key("roots");
  base::json::Encode(w, m.roots);
  // Each node contributes its pin only: reference and content hash.
  w.Key("nodes");
  w.BeginArray();
  if (m.nodes) {
    m.nodes->Each([&](const Node& n) {
      w.BeginObject();
      w.Key("ref");
      w.String(n.ref);
      w.Key("content_hash");
      w.String(n.hash);
      w.EndObject();
      return true;
    });
  }
  w.EndArray();
  w.Key("edges");
  base::json::Encode(w, m.edges);
  w.EndObject();
}

}  // namespace

std::string DigestJson(const Manifest& m) {
  std::string out;
  base::json::Writer w(out, base::json::Escape::Print, base::json::Layout::Compact);
  WriteDigestJson(w, m);
  return out;
}

std::string Digest(const Manifest& m) {
  static constexpr std::string_view kTag{"tovo.resolve.v1\0", 16};
  // The text goes into the hash in pieces as it is written, never whole.
  base::Sha256Sink hash;
  hash.Write(kTag);
  std::string buf;
  buf.reserve(base::json::Writer::kPiece + 4096);
  base::json::Writer w(buf, base::json::Escape::Print, base::json::Layout::Compact, &hash);
  WriteDigestJson(w, m);
  w.Flush();
  return "sha256:" + base::Hex(hash.Finish());
}

}  // namespace tovo::resolver

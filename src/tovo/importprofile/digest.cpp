// The file hash and the pack digest.

#include "base/sha256.h"
#include "tovo/importprofile/pack.h"

namespace tovo::importprofile {

std::string Digest(std::string_view bytes) { return base::Sha256Hex(bytes); }

// Builds a compact JSON array of {"ref","sha256"} objects in the map's sorted key order, then
// hashes that text. The digest depends on every ref and hash but not on insertion order. An empty
// map hashes "[]".
std::string PackDigest(const std::map<std::string, std::string, std::less<>>& hashes) {
  std::string text = "[";
  for (const auto& [ref, hash] : hashes) {
    if (text.size() > 1) text.push_back(',');
    text += "{\"ref\":";
    base::json::AppendString(text, ref, base::json::Escape::Print);
    text += ",\"sha256\":";
    base::json::AppendString(text, hash, base::json::Escape::Print);
    text.push_back('}');
  }
  text.push_back(']');
  return "sha256:" + Digest(text);
}

}  // namespace tovo::importprofile

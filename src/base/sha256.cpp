/*
 * Computes SHA-256 with the OpenSSL EVP interface, either in one call or bit by bit through a sink
 * whose digest context lives in a heap Context, and writes bytes as lowercase hex.
 */
#include "base/sha256.h"

#include <openssl/evp.h>

namespace base {

std::string Sha256(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(md), len);
}

// Owns the digest context for the sink's lifetime and frees it when destroyed.
struct Sha256Sink::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256Sink::Sha256Sink() : ctx_(std::make_unique<Context>()) {
  EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr);
}

Sha256Sink::~Sha256Sink() = default;

bool Sha256Sink::Write(std::string_view data) {
  return EVP_DigestUpdate(ctx_->md, data.data(), data.size()) == 1;
}

std::string Sha256Sink::Finish() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->md, md, &len);
  return std::string(reinterpret_cast<const char*>(md), len);
}

std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Each byte gives its high nibble, then its low one; 0xa5 becomes "a5".
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

}  // namespace base

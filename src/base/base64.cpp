/*
 * Encodes and decodes standard padded base64 through libcrypto's block functions. Decoding checks
 * the length and alphabet itself before calling the library, then trims the zero bytes the library
 * reports for padding.
 */
#include "base/base64.h"

#include <openssl/evp.h>

namespace base {

namespace {

bool IsAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

std::string Base64(std::string_view data) {
  std::string out;
  // Four characters for each started group of three bytes: 5 bytes give 4 * ((5 + 2) / 3) = 8.
  out.resize(4 * ((data.size() + 2) / 3));
  // The final NUL it writes lands on the string's own terminator.
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=')
    pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  // Only the characters before the padding are checked, so '=' inside the text fails: in
  // "Zg==Zg==" the pad is 2 and the '=' at index 2 is outside the alphabet.
  for (std::size_t i = 0; i + pad < text.size(); ++i) {
    if (!IsAlphabet(text[i])) return std::nullopt;
  }
  std::string out;
  out.resize(text.size() / 4 * 3);
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

}  // namespace base

// SHA-256 and hexadecimal text, on libcrypto.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The 32 raw bytes of SHA-256 over `data`.
std::string Sha256(std::string_view data);

// Lowercase hexadecimal digits of `bytes`, two per byte, high half first.
std::string Hex(std::string_view bytes);

inline std::string Sha256Hex(std::string_view data) { return Hex(Sha256(data)); }

}  // namespace base

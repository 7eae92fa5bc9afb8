// Standard base64 (RFC 4648, with padding), on libcrypto.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// `data` as base64 text with padding; "" for no bytes.
std::string Base64(std::string_view data);

// The bytes of base64 text with padding; nullopt for anything else (white
// space included).
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace base

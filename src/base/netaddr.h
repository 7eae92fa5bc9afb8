// Network address helpers: "host:port" splitting, IP literals and CIDR blocks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace base {

struct IpAddress {
  bool v6 = false;                       // parsed as an IPv6 literal
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4 bytes, else all 16
};

// Splits at the last colon into host and port. A host in square brackets (IPv6) loses them.
// Fails without a colon, with a colon inside an unbracketed host ("a:b:c"), and with stray
// or unbalanced brackets. An empty host or port passes.
std::optional<std::pair<std::string, std::string>> SplitHostPort(std::string_view hostport);

// An IPv4 dotted-quad or IPv6 literal (no zone, no brackets).
std::optional<IpAddress> ParseIP(std::string_view text);

// 127.0.0.0/8, ::1, and IPv4 loopback written as an IPv4-mapped IPv6 address.
bool IsLoopback(const IpAddress& ip);

// An IP literal, "/" and a decimal prefix length within the address size (32 or 128).
bool ParseCIDR(std::string_view text);

}  // namespace base

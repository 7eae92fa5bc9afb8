/*
 * Parses address text: splits host:port at the last colon, reads IPv4 or IPv6 literals through
 * inet_pton into a 16-byte IpAddress, sorts out loopback addresses, and checks CIDR text by
 * handing its address part to ParseIP and bounding the prefix by the family found.
 */
#include "base/netaddr.h"

#include <arpa/inet.h>

#include <algorithm>

namespace base {

std::optional<std::pair<std::string, std::string>> SplitHostPort(std::string_view hp) {
  std::size_t colon = hp.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host;
  // Offsets from which no further bracket may appear: a bracketed host skips its opening bracket
  // and its first closing one, otherwise any bracket fails. For "[a[b]:80", end is 4 and the colon
  // 5, but a '[' turns up at 2.
  std::size_t no_open_before = 0, no_close_before = 0;
  if (hp.front() == '[') {
    std::size_t end = hp.find(']');
    // The closing bracket must come right before the last colon.
    if (end == std::string_view::npos || end + 1 != colon) return std::nullopt;
    host = hp.substr(1, end - 1);
    no_open_before = 1;
    no_close_before = end + 1;
  } else {
    host = hp.substr(0, colon);
    // Since the last colon splits, a colon left in the host means an unbracketed IPv6 address such
    // as "::1:8080", which is refused.
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (hp.find('[', no_open_before) != std::string_view::npos) return std::nullopt;
  if (hp.find(']', no_close_before) != std::string_view::npos) return std::nullopt;
  return std::pair{std::string(host), std::string(hp.substr(colon + 1))};
}

std::optional<IpAddress> ParseIP(std::string_view text) {
  // inet_pton needs a terminated string; no literal is longer than 45 characters.
  if (text.size() > 63 || text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string s(text);
  IpAddress ip;
  // IPv4 is tried first and fills the first four bytes; v6 is set only when the IPv6 form matches.
  if (inet_pton(AF_INET, s.c_str(), ip.bytes.data()) == 1) return ip;
  if (inet_pton(AF_INET6, s.c_str(), ip.bytes.data()) == 1) {
    ip.v6 = true;
    return ip;
  }
  return std::nullopt;
}

bool IsLoopback(const IpAddress& ip) {
  if (!ip.v6) return ip.bytes[0] == 127;
  static constexpr std::array<std::uint8_t, 12> kMapped = {0, 0, 0, 0, 0,    0,
                                                           0, 0, 0, 0, 0xff, 0xff};
  // In the IPv4-mapped form, byte 12 holds the first IPv4 octet.
  if (std::equal(kMapped.begin(), kMapped.end(), ip.bytes.begin())) return ip.bytes[12] == 127;
  static constexpr std::array<std::uint8_t, 16> kLoopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 0, 0, 0, 0, 1};
  return ip.bytes == kLoopback;
}

bool ParseCIDR(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  auto ip = ParseIP(text.substr(0, slash));
  if (!ip) return false;
  std::string_view prefix = text.substr(slash + 1);
  if (prefix.empty()) return false;
  const int max = ip->v6 ? 128 : 32;
  int n = 0;
  for (char c : prefix) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    // Checked after each digit, so a long digit run stops before n can overflow; leading zeros
    // such as "08" still pass.
    if (n > max) return false;
  }
  return true;
}

}  // namespace base

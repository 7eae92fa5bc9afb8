/*
 * Parses one URI with uriparser into a Uri of owned strings, lower-casing only the scheme and
 * keeping every other part as written. QueryValue reads one query parameter with percent-decoding.
 * Parse frees the parser's structures on every return after a successful parse.
 */
#include "base/uri.h"

#include <uriparser/Uri.h>

#include "base/percent.h"

namespace base::uri {
namespace {

bool Present(const UriTextRangeA& r) { return r.first != nullptr; }

std::string Text(const UriTextRangeA& r) {
  if (r.first == nullptr || r.afterLast == nullptr) return {};
  return std::string(r.first, r.afterLast);
}

}  // namespace

std::string Uri::HostPort() const {
  std::string out = ip_literal ? "[" + host + "]" : host;
  if (has_port) out += ":" + port;
  return out;
}

std::optional<Uri> Parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  UriUriA parsed;
  const char* error_pos = nullptr;
  if (uriParseSingleUriExA(&parsed, text.data(), text.data() + text.size(), &error_pos) !=
      URI_SUCCESS) {
    return std::nullopt;
  }
  struct Free {
    UriUriA* u;
    ~Free() { uriFreeUriMembersA(u); }
  } free_members{&parsed};

  if (!Present(parsed.scheme)) return std::nullopt;

  Uri u;
  u.scheme = Text(parsed.scheme);
  for (char& c : u.scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  u.has_userinfo = Present(parsed.userInfo);
  u.userinfo = Text(parsed.userInfo);
  u.host = Text(parsed.hostText);
  u.ip_literal = parsed.hostData.ip6 != nullptr || Present(parsed.hostData.ipFuture);
  u.has_port = Present(parsed.portText);
  u.port = Text(parsed.portText);
  u.has_query = Present(parsed.query);
  u.query = Text(parsed.query);
  u.has_fragment = Present(parsed.fragment);
  u.fragment = Text(parsed.fragment);

  // With an authority every segment follows a "/"; without one the path is
  // rooted only when the absolute-path flag says so.
  const bool authority = Present(parsed.hostText);
  bool first = true;
  for (const UriPathSegmentA* seg = parsed.pathHead; seg != nullptr; seg = seg->next) {
    if (authority || !first || parsed.absolutePath) u.path += '/';
    u.path += Text(seg->text);
    first = false;
  }
  if (!authority && parsed.absolutePath && parsed.pathHead == nullptr) u.path = "/";
  return u;
}

std::string Unescape(std::string_view s) { return PercentDecode(s); }

// Scans the "&"-separated pairs left to right and returns at the first one whose decoded name
// equals `key`. Empty pairs are skipped, a pair without "=" yields "", and everything after the
// first "=" is the value, so "a=1=2" gives "1=2".
std::optional<std::string> QueryValue(std::string_view query, std::string_view key) {
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    std::size_t eq = pair.find('=');
    std::string_view k = pair.substr(0, eq);
    if (!pair.empty() && PercentDecode(k, Plus::kBlank) == key) {
      return eq == std::string_view::npos ? std::string()
                                          : PercentDecode(pair.substr(eq + 1), Plus::kBlank);
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace base::uri

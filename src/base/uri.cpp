#include "base/uri.h"

#include <uriparser/Uri.h>

namespace base::uri {
namespace {

bool Present(const UriTextRangeA& r) { return r.first != nullptr; }

std::string Text(const UriTextRangeA& r) {
  if (r.first == nullptr || r.afterLast == nullptr) return {};
  return std::string(r.first, r.afterLast);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes "%HH" escapes; a "%" not followed by two hex digits stays as it is.
std::string Decode(std::string_view s, bool plus_as_blank) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%' && i + 2 < s.size()) {
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_as_blank && c == '+' ? ' ' : c);
  }
  return out;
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

std::string Unescape(std::string_view s) { return Decode(s, false); }

std::optional<std::string> QueryValue(std::string_view query, std::string_view key) {
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    std::size_t eq = pair.find('=');
    std::string_view k = pair.substr(0, eq);
    if (!pair.empty() && Decode(k, true) == key) {
      return eq == std::string_view::npos ? std::string() : Decode(pair.substr(eq + 1), true);
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

}  // namespace base::uri

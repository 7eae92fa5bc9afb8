// RFC 3986 URL parsing (uriparser) for the client: every part as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base::uri {

struct Uri {
  std::string scheme;  // lower-cased
  std::string userinfo;
  bool has_userinfo = false;
  std::string host;         // as written; an IPv6 literal without its brackets
  bool ip_literal = false;  // the host was written in square brackets
  std::string port;         // as written, "" when absent
  bool has_port = false;
  std::string path;  // as written (still percent-encoded)
  std::string query;
  bool has_query = false;
  std::string fragment;
  bool has_fragment = false;

  // Host with its brackets (for IPv6) and ":" port when one was written.
  std::string HostPort() const;
};

// nullopt when the text is not a URI reference with a scheme.
std::optional<Uri> Parse(std::string_view text);

// Percent-decoding of a path or query part ("+" stays "+").
std::string Unescape(std::string_view s);

// The first value of query parameter `key` ("+" as blank, percent-decoded), or nullopt.
std::optional<std::string> QueryValue(std::string_view query, std::string_view key);

}  // namespace base::uri

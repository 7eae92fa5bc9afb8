// URL parsing as web browsers do it (the WHATWG URL standard), for the companion:
// the registry origin and documentation URLs are judged on the parsed, normalised
// form (scheme and host lower-cased, hosts in ASCII form, default ports dropped).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base::whatwg {

struct Url {
  std::string scheme;    // lower-case, without the ":"
  std::string username;  // percent-encoded
  std::string password;  // percent-encoded
  // The serialised host: a domain in ASCII form, dotted-decimal IPv4, bracketed
  // IPv6, or an opaque host; empty for "file:///x"; absent for e.g. "mailto:x".
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // absent when not written or equal to the default
  // The serialised path: an opaque path as is, else "/" before every segment.
  std::string path;
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"
  bool opaque_path = false;

  // The whole URL in its serialised form.
  std::string href() const;
  // scheme "://" host [":" port] for the special schemes other than "file"
  // (and for "blob:" URLs that wrap an http or https URL); "null" otherwise.
  std::string origin_serialization() const;
  // http, https, ws, wss, ftp and file.
  bool special() const;
};

// Parses `input` (UTF-8) without a base URL; nullopt when it is no valid URL.
// Invalid UTF-8 in the input is read as U+FFFD.
std::optional<Url> Parse(std::string_view input);

}  // namespace base::whatwg

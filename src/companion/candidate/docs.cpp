// Documentation records: the allowed members, the required texts (screened), and
// the URL judged on the WHATWG-parsed form for scheme, credentials, query, port and
// host, and on the text as written for its encoding and for private terms.
#include "companion/candidate/docs.h"

#include <algorithm>
#include <string_view>

#include "base/whatwg_url.h"

namespace companion::candidate {
namespace {

using base::json::Value;

constexpr std::string_view kRecordKeys[] = {
    "url", "type", "package", "version", "section", "checked_at", "checked_version",
};
constexpr std::string_view kRequiredTexts[] = {
    "type", "package", "version", "checked_version", "checked_at",
};

constexpr std::string_view kHostRule =
    "source URL must use an explicitly allowed public HTTPS documentation host without "
    "credentials/query";
constexpr std::string_view kPrivateUrl = "private identifier in source URL";

bool KnownKey(std::string_view key) {
  return std::find(std::begin(kRecordKeys), std::end(kRecordKeys), key) != std::end(kRecordKeys);
}

base::Status CheckUrl(const screen::Screener& screener, const std::vector<std::string>& hosts,
                      const std::string& text) {
  std::optional<base::whatwg::Url> url = base::whatwg::Parse(text);
  if (!url) return base::Fail("invalid public source URL");
  if (url->scheme != "https" || !url->username.empty() || !url->password.empty() || url->query ||
      url->port) {
    return base::Fail(std::string(kHostRule));
  }
  if (!url->host || std::find(hosts.begin(), hosts.end(), *url->host) == hosts.end()) {
    return base::Fail(std::string(kHostRule));
  }
  base::Result<std::string> decoded = screen::PercentDecode(text);
  if (!decoded) return std::unexpected(decoded.error());
  if (screener.HasPrivateTerm(*decoded)) return base::Fail(std::string(kPrivateUrl));
  // The parser drops tabs and line feeds and reads backslashes as slashes, so a
  // term split by one of them would reach the registry whole: test the URL the
  // parser serialises as well.
  base::Result<std::string> normalised = screen::PercentDecode(url->href());
  if (normalised && screener.HasPrivateTerm(*normalised)) {
    return base::Fail(std::string(kPrivateUrl));
  }
  return {};
}

base::Status CheckRecord(const screen::Screener& screener, const std::vector<std::string>& hosts,
                         const Value& record) {
  if (!record.is_object()) return base::Fail("documentation record required");
  for (const auto& [key, value] : record.as_object()) {
    if (!KnownKey(key)) return base::Fail("unsupported documentation metadata");
  }
  for (std::string_view key : kRequiredTexts) {
    const Value* v = record.find(key);
    if (!v || !v->is_string() || v->as_string().empty()) {
      return base::Fail(
          "documentation needs type, package, version, checked_version and checked_at");
    }
    if (auto screened = screener.Text(v->as_string()); !screened) return screened;
  }
  const Value* url = record.find("url");
  if (!url || !url->is_string()) return base::Fail("public URL required");
  if (auto checked = CheckUrl(screener, hosts, url->as_string()); !checked) return checked;
  if (const Value* section = record.find("section")) {
    if (!section->is_string()) return base::Fail("section must be text");
    if (auto screened = screener.Text(section->as_string()); !screened) return screened;
  }
  return {};
}

}  // namespace

base::Status CheckDocs(const screen::Screener& screener, const std::vector<std::string>& hosts,
                       const Value* docs) {
  if (!docs || !docs->is_array() || docs->as_array().empty()) {
    return base::Fail("public versioned documentation required");
  }
  for (const Value& record : docs->as_array()) {
    if (auto checked = CheckRecord(screener, hosts, record); !checked) return checked;
  }
  return {};
}

}  // namespace companion::candidate

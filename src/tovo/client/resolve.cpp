/*
 * Turns user input into a one-member JSON object naming what to resolve: a registry URL, a
 * composition, a short code or a recipe reference. Resolve posts that object to /resolve and
 * decodes the answer into a Manifest. On a 404 for bare input, Resolve retries once with the input
 * as a short code.
 */
#include "tovo/client/resolve.h"

#include <string>

#include "base/uri.h"
#include "tovo/client/records.h"
#include "tovo/recipe/recipe.h"

namespace tovo::client {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

base::json::Object One(std::string key, std::string value) {
  base::json::Object o;
  o.emplace(std::move(key), base::json::Value(std::move(value)));
  return o;
}

// A registry URL becomes the text it stands for: a reference or "short:" code.
base::Result<std::string> FromRegistryUrl(const Client& c, std::string_view input) {
  // The URL must match the configured scheme and host:port exactly and carry no userinfo or
  // fragment; a query is allowed.
  auto u = base::uri::Parse(input);
  if (!u || u->scheme != c.scheme() || u->HostPort() != c.host() || u->has_userinfo ||
      !u->fragment.empty()) {
    return base::Fail("recipe URL must belong to the configured registry");
  }
  // The path is unescaped before matching, so "/short/ab%63" yields "short:abc".
  const std::string path = base::uri::Unescape(u->path);
  if (path == "/ui/recipe" || path == "/r") {
    // An absent ref query yields empty text, which Target then hands to ParseReference.
    return base::uri::QueryValue(u->query, "ref").value_or("");
  }
  for (std::string_view prefix : {std::string_view("/r/"), std::string_view("/short/")}) {
    // "/r" alone was matched above, so only "/r/CODE" reaches this prefix check.
    if (StartsWith(path, prefix)) return "short:" + path.substr(prefix.size());
  }
  return base::Fail("unsupported registry recipe URL");
}

}  // namespace

base::Result<base::json::Object> Target(const Client& c, std::string_view input) {
  std::string text(input);
  if (StartsWith(text, "http://") || StartsWith(text, "https://")) {
    auto mapped = FromRegistryUrl(c, text);
    if (!mapped) return std::unexpected(mapped.error());
    text = std::move(*mapped);
  }
  if (StartsWith(text, "composition:")) return One("composition", text);
  if (StartsWith(text, "short:")) {
    // Six characters drop the "short:" prefix; a code that is empty or holds '/', '\\', '?' or '#'
    // is refused.
    std::string code = text.substr(6);
    if (code.empty() || code.find_first_of("/\\?#") != std::string::npos) {
      return base::Fail("invalid short code");
    }
    return One("code", std::move(code));
  }
  // Floating references are accepted; the ref is sent in the form String() writes.
  auto ref = recipe::ParseReference(text, /*allow_floating=*/true);
  if (!ref) return std::unexpected(ref.error());
  return One("ref", ref->String());
}

base::Status Resolve(const Client& c, const base::Context& ctx, std::string_view input,
                     resolver::Manifest& out, base::json::Object* answered) {
  auto target = Target(c, input);
  if (!target) return std::unexpected(target.error());
  auto st = Do(c, ctx, "POST", "/resolve", &*target, &out);
  // Only a 404 for input with no '/', '@' or ':' is retried; e.g. "abc" is sent again as
  // {"code":"abc"}, built from the raw input.
  if (st || st.error().status != 404 || input.find_first_of("/@:") != std::string_view::npos) {
    if (st && answered) *answered = std::move(*target);
    return st;
  }
  base::json::Object code = One("code", std::string(input));
  st = Do(c, ctx, "POST", "/resolve", &code, &out);
  if (st && answered) *answered = std::move(code);
  return st;
}

}  // namespace tovo::client

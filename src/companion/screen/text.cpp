// The screening of one free text: length, control characters, private terms,
// the fixed patterns of local paths, hosts, identities and credentials, and the
// URL marker, in that order; and the private-term test of a decoded URL.
#include <re2/re2.h>
#include <string.h>

#include <memory>

#include "base/utf8.h"
#include "companion/screen/lower.h"
#include "companion/screen/screen.h"

namespace companion::screen {
namespace {

constexpr std::string_view kPrivate =
    "private identifier or invalid text; generalize locally before sharing";
constexpr std::string_view kPattern =
    "possible private path, identity or credential; revise locally";
constexpr std::string_view kUrl = "URLs are permitted only in documentation records";

constexpr std::size_t kMaxText = 16384;

// Lower-case substrings that mark a local path, a local host, an identity or a
// credential in a lower-cased text. Any of them gives the same message, so they
// are searched in one pass.
constexpr std::string_view kPatterns[] = {
    "/users/",     // a macOS home directory
    "/home/",      // a Unix home directory
    "c:\\",        // a Windows path on drive c
    "file://",     // a file URL
    "localhost",   // the loopback host name
    "127.0.0.1",   // the IPv4 loopback address
    "-----begin",  // the opening of a PEM block of any label
    "sk-",         // an API secret key
    "ghp_",        // a GitHub personal access token
    "bearer ",     // a bearer credential
    "password=",   // assignments of secrets
    "api_key=",   "token=",
    "@",  // an e-mail address or a user-at-host identity
};

// One alternation of the quoted patterns, compiled on first use. Latin-1 makes
// RE2 match bytes, which is exact here: the patterns are ASCII.
const re2::RE2& Patterns() {
  static const std::unique_ptr<re2::RE2> re = [] {
    std::string alternation;
    for (std::string_view p : kPatterns) {
      if (!alternation.empty()) alternation += '|';
      alternation += re2::RE2::QuoteMeta(re2::StringPiece(p.data(), p.size()));
    }
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_never_capture(true);
    options.set_log_errors(false);
    return std::make_unique<re2::RE2>(alternation, options);
  }();
  return *re;
}

// Whether `text` is UTF-8 without a refused control character: C0 controls other
// than TAB and LF, DEL, and the C1 controls U+0080 to U+009F.
bool Clean(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return false;
      ++i;
      continue;
    }
    std::size_t n = base::utf8::SequenceLength(text.substr(i));
    if (n == 0) return false;
    // U+0080 to U+009F are the two bytes C2 80 to C2 9F.
    if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;
    i += n;
  }
  return true;
}

bool HoldsTerm(const std::vector<std::string>& terms, std::string_view lowered) {
  for (const std::string& term : terms) {
    if (memmem(lowered.data(), lowered.size(), term.data(), term.size()) != nullptr) return true;
  }
  return false;
}

}  // namespace

Screener::Screener(const std::vector<std::string>& private_terms) {
  terms_.reserve(private_terms.size());
  for (const std::string& term : private_terms) {
    // A term that cannot be lower-cased is matched as written; the texts it is
    // compared with are refused before lower-casing fails on them.
    terms_.push_back(Lower(term).value_or(term));
  }
}

base::Status Screener::Text(std::string_view text) const {
  if (text.size() > kMaxText || !Clean(text)) return base::Fail(std::string(kPrivate));
  std::optional<std::string> lowered = Lower(text);
  if (!lowered || HoldsTerm(terms_, *lowered)) return base::Fail(std::string(kPrivate));
  if (re2::RE2::PartialMatch(*lowered, Patterns())) return base::Fail(std::string(kPattern));
  if (lowered->find("://") != std::string::npos) return base::Fail(std::string(kUrl));
  return {};
}

bool Screener::HasPrivateTerm(std::string_view decoded) const {
  std::optional<std::string> lowered = Lower(decoded);
  // Text that cannot be lower-cased is refused rather than let through.
  return !lowered || HoldsTerm(terms_, *lowered);
}

base::Status Text(const core::App& app, std::string_view text) {
  return Screener(app.config.private_terms).Text(text);
}

bool HasPrivateTerm(const core::App& app, std::string_view decoded) {
  return Screener(app.config.private_terms).HasPrivateTerm(decoded);
}

}  // namespace companion::screen

// Privacy screening: every free text bound for the registry passes `Text`; a
// documentation URL is percent-decoded and tested for private terms instead.
// All of it is pure, and no message repeats the text, the term or the pattern found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "companion/core/config.h"

namespace companion::screen {

// The private terms, lower-cased once, for callers that screen many texts.
class Screener {
 public:
  explicit Screener(const std::vector<std::string>& private_terms);

  // Refuses a text longer than 16,384 bytes, with a control character (or not
  // UTF-8), or with a private term; then one that looks like a local path, host,
  // identity or credential; then one that holds "://". An empty text passes.
  base::Status Text(std::string_view text) const;

  // Whether `decoded` (the percent-decoded text of a URL) holds a private term,
  // case ignored.
  bool HasPrivateTerm(std::string_view decoded) const;

 private:
  std::vector<std::string> terms_;
};

// Screens one text against the configured private terms (see Screener::Text).
base::Status Text(const core::App& app, std::string_view text);

// Decodes each "%" and two hexadecimal digits to their byte, in one pass; "+"
// stays "+". Refuses a stray "%" ("invalid URL encoding") and a result that is
// not UTF-8 ("invalid URL text").
base::Result<std::string> PercentDecode(std::string_view text);

// Whether the decoded text of a documentation URL holds a configured private term.
bool HasPrivateTerm(const core::App& app, std::string_view decoded);

}  // namespace companion::screen

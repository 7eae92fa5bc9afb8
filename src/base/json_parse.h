// The one way both JSON readers drive the tokenizer: the failure mapping and the
// trailing-text rule that `Read` and `Tree::Parse` share. Private to base.
#pragma once

#include <boost/json/basic_parser.hpp>
#include <cstddef>
#include <expected>
#include <string_view>
#include <utility>

#include "base/json.h"

namespace base::json::internal {

inline bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Feeds `text` to `parser` in one piece. A failure is the handler's own when it
// recorded one, else the tokenizer's; unless only the first value counts, anything
// but white space after it is "extra data".
template <class Handler>
std::expected<void, ReadError> Feed(boost::json::basic_parser<Handler>& parser,
                                    std::string_view text, const ReadOptions& options) {
  boost::system::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec) {
    ReadError err;
    if (auto f = parser.handler().failure()) {
      err.failure = *f;
    } else if (ec == boost::json::error::too_deep) {
      err.failure = ReadFailure::Depth;
    } else if (ec == boost::json::error::extra_data) {
      err.failure = ReadFailure::Trailing;
    }
    err.message = ec.message();
    return std::unexpected(std::move(err));
  }
  if (!options.first_value_only) {
    for (std::size_t i = used; i < text.size(); ++i) {
      if (!IsJsonSpace(text[i])) {
        return std::unexpected(ReadError{ReadFailure::Trailing, "extra data"});
      }
    }
  }
  return {};
}

}  // namespace base::json::internal

// The one way both JSON readers drive the tokenizer: the callbacks they answer
// alike, the failure mapping and the trailing-text rule that `Read` and
// `Tree::Parse` share. Private to base.
#pragma once

#include <boost/json/basic_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "base/json.h"

namespace base::json::internal {

// The tokenizer's callbacks that both readers answer alike: no size limits of
// their own, nothing at the start and end of the document, a text's pieces kept
// by `Derived::Part`, every number by its text through `Derived::OnNumber`, and
// comments passed over. Also the reader's own failure, which Feed reports.
template <class Derived>
class HandlerBase {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_key_part(std::string_view s, std::size_t, boost::system::error_code&) {
    return Self().Part(s);
  }
  bool on_string_part(std::string_view s, std::size_t, boost::system::error_code&) {
    return Self().Part(s);
  }
  bool on_number_part(std::string_view s, boost::system::error_code&) { return Self().Part(s); }
  bool on_int64(std::int64_t, std::string_view s, boost::system::error_code& ec) {
    return Self().OnNumber(s, ec);
  }
  bool on_uint64(std::uint64_t, std::string_view s, boost::system::error_code& ec) {
    return Self().OnNumber(s, ec);
  }
  bool on_double(double, std::string_view s, boost::system::error_code& ec) {
    return Self().OnNumber(s, ec);
  }
  bool on_comment_part(std::string_view, boost::system::error_code&) { return true; }
  bool on_comment(std::string_view, boost::system::error_code&) { return true; }

  std::optional<ReadFailure> failure() const { return failure_; }

 protected:
  // Stops the read for `failure`.
  bool Refuse(ReadFailure failure, boost::system::error_code& ec) {
    failure_ = failure;
    ec = boost::json::error::syntax;
    return false;
  }

 private:
  Derived& Self() { return static_cast<Derived&>(*this); }
  std::optional<ReadFailure> failure_;
};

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

// The error value every operation returns through std::expected.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace base {

struct Error {
  std::string text;
  // Set only for a registry error: the HTTP status and the envelope's code.
  int status = 0;
  std::string code;

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected(Error(std::move(text)));
}

// "op path: reason" for a failed system call, the reason being the C library's text
// for `err` with its first letter in lower case ("open a/b: permission denied").
Error SysError(std::string_view op, std::string_view path, int err);

}  // namespace base

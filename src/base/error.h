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
  // Set only for a failed system call: the errno value it failed with.
  int sys_errno = 0;

  Error() = default;
  explicit Error(std::string t) : text(std::move(t)) {}
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected(Error(std::move(text)));
}

// A failed system call: `err` kept as sys_errno, the text the C library's reason for
// it with its first letter in lower case ("permission denied").
Error SysError(int err);

// As above, the text "op path: reason" ("open a/b: permission denied").
Error SysError(std::string_view op, std::string_view path, int err);

// SysError(err) as the failure of a Result or Status.
inline std::unexpected<Error> SysFail(int err) { return std::unexpected(SysError(err)); }

}  // namespace base

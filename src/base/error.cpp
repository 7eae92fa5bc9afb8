/*
 * Builds system-call errors from strerror's text with its first letter lowered, and prefixes an
 * operation and path when they are given.
 */
#include "base/error.h"

#include <cstring>

namespace base {

Error SysError(int err) {
  std::string reason = std::strerror(err);
  // Only an ASCII capital is lowered.
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  Error error(std::move(reason));
  error.sys_errno = err;
  return error;
}

Error SysError(std::string_view op, std::string_view path, int err) {
  Error error = SysError(err);
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += error.text;
  error.text = std::move(text);
  return error;
}

}  // namespace base

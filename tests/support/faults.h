// Wrappers that start a program under a real fault: killed at a chosen system call
// (strace's fault injection), or writing under a file-size limit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

// The program and leading arguments of a wrapper: the wrapped program and its
// arguments follow them.
using Wrapper = std::vector<std::string>;

inline constexpr char kStrace[] = "/usr/bin/strace";

// Kills the program with SIGKILL as it enters its first `syscall` call, before the
// call has any effect.
inline Wrapper KillAt(const std::string& syscall) {
  return {kStrace, "-qq",
          "-o",    "/dev/null",
          "-e",    "trace=" + syscall,
          "-e",    "inject=" + syscall + ":signal=SIGKILL"};
}

// No file grows beyond `bytes` bytes: a write past the limit is cut short and the
// next one fails with EFBIG (the signal it would raise is ignored).
inline Wrapper FileSizeLimit(std::size_t bytes) {
  return {"/bin/sh", "-c",
          "trap '' XFSZ; exec /usr/bin/prlimit --fsize=" + std::to_string(bytes) + " \"$@\"", "sh"};
}

}  // namespace testing_support

/*
 * Cancellation sets a flag and writes one byte to a self-pipe, which makes its read end readable.
 */
#include "base/context.h"

#include <fcntl.h>
#include <unistd.h>

namespace base {

Context::Context() {
  // On failure both ends are -1, and only the flag reports cancellation.
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

Context::~Context() {
  if (pipe_[0] >= 0) close(pipe_[0]);
  if (pipe_[1] >= 0) close(pipe_[1]);
}

void Context::Cancel() {
  cancelled_.store(true, std::memory_order_relaxed);
  if (pipe_[1] >= 0) {
    char c = 1;
    ssize_t r = write(pipe_[1], &c, 1);
    (void)r;
  }
}

}  // namespace base

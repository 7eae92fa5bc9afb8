// A cancellable context for registry requests. The signal handler of the entry
// cancels it; waiting code watches wake_fd() so that it notices at once.
#pragma once

#include <atomic>

namespace base {

class Context {
 public:
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
  // Readable once the context is cancelled; -1 when no pipe could be made.
  int wake_fd() const { return pipe_[0]; }
  // Async-signal-safe.
  void Cancel();

 private:
  std::atomic<bool> cancelled_{false};
  int pipe_[2] = {-1, -1};
};

}  // namespace base

// A signal ignored for as long as a scope lasts, then handled as before.
#pragma once

#include <signal.h>

namespace base {

class IgnoredSignal {
 public:
  explicit IgnoredSignal(int sig);
  ~IgnoredSignal();
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;

 private:
  int sig_;
  struct sigaction old_ {};
};

}  // namespace base

/*
 * Ignores a signal from construction to destruction, then restores the sigaction saved at
 * construction.
 */
#include "base/ignored_signal.h"

namespace base {

IgnoredSignal::IgnoredSignal(int sig) : sig_(sig) {
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ::sigaction(sig_, &ign, &old_);
}

IgnoredSignal::~IgnoredSignal() { ::sigaction(sig_, &old_, nullptr); }

}  // namespace base

#include "base/ignored_signal.h"

#include <gtest/gtest.h>

namespace base {
namespace {

void (*Handler(int sig))(int) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

void Count(int) {}

// Inside the scope the signal is ignored (raising it does nothing); after it, the
// earlier handler is back, whatever it was.
TEST(IgnoredSignal, IgnoresForTheScopeThenRestores) {
  for (void (*before)(int) : {SIG_DFL, &Count}) {
    struct sigaction set {};
    set.sa_handler = before;
    sigemptyset(&set.sa_mask);
    ASSERT_EQ(::sigaction(SIGXFSZ, &set, nullptr), 0);
    {
      IgnoredSignal ignored(SIGXFSZ);
      EXPECT_EQ(Handler(SIGXFSZ), SIG_IGN);
      EXPECT_EQ(::raise(SIGXFSZ), 0);
    }
    EXPECT_EQ(Handler(SIGXFSZ), before);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGXFSZ, &dfl, nullptr);
}

}  // namespace
}  // namespace base

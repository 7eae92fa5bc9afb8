// Stop signals inside a scope: held off and noted while it lasts, raised again when
// it ends; a signal the process ignores stays ignored.
#include "base/stop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace base {
namespace {

// In a death-test child: a stop signal inside a scope is noted and wakes the pipe,
// then the end of the scope ends the process by it.
[[noreturn]] void HeldThenRaised(int signal) {
  {
    const StopScope scope;
    if (scope.stopped()) ::_exit(2);
    ::raise(signal);
    pollfd p{scope.wake_fd(), POLLIN, 0};
    if (!scope.stopped() || ::poll(&p, 1, 0) != 1) ::_exit(3);
  }
  ::_exit(4);  // not reached: the scope's end raised the signal again
}

TEST(StopScopeDeathTest, HoldsAStopSignalUntilTheScopeEnds) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EXIT(HeldThenRaised(signal), ::testing::KilledBySignal(signal), "") << signal;
  }
}

TEST(StopScopeDeathTest, AnIgnoredSignalStaysIgnored) {
  auto ignored = [] {
    ::signal(SIGHUP, SIG_IGN);
    {
      const StopScope scope;
      ::raise(SIGHUP);
      if (scope.stopped()) ::_exit(2);
    }
    ::_exit(0);
  };
  EXPECT_EXIT(ignored(), ::testing::ExitedWithCode(0), "");
}

TEST(StopScope, AQuietScopeRestoresTheHandling) {
  // Without a signal the scope ends quietly and leaves the handling as it was.
  struct sigaction before;
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
  {
    const StopScope scope;
    EXPECT_FALSE(scope.stopped());
    EXPECT_GE(scope.wake_fd(), 0);
  }
  struct sigaction after;
  ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace base

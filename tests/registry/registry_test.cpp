// The test registry itself: a port in use is refused, by the class and by the program.
#include "registry/registry.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "support/process.h"

namespace testing_support {
namespace {

TEST(TestRegistry, RefusesAPortInUse) {
  TestRegistry first;
  ASSERT_GT(first.port(), 0);
  TestRegistry second(first.port());
  EXPECT_EQ(second.port(), -1);
  EXPECT_EQ(second.error(), "address already in use");

  const std::string port = std::to_string(first.port());
  ProcessOptions o;
  // Should the program serve after all, it is stopped rather than left running.
  o.signal = SIGTERM;
  o.signal_after_ms = 5000;
  auto r = RunProcess(TOVO_TEST_REGISTRY_BIN, {port}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tovo-test-registry: cannot listen on 127.0.0.1:" + port +
                       ": address already in use\n");
}

}  // namespace
}  // namespace testing_support

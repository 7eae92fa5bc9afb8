/*
 * Checks ForEachIndex: every index runs exactly once, short runs stay in order on the calling
 * thread, and an exception thrown by a piece comes back to the caller.
 */
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace base {
namespace {

TEST(ForEachIndexTest, CallsEveryIndexOnce) {
  struct Case {
    std::size_t count, min_count;
  };
  // Empty, single, at and just past the 16-piece batch, and either side of min_count.
  for (Case c : {Case{0, 0}, Case{1, 0}, Case{16, 0}, Case{17, 0}, Case{1000, 64}, Case{1000, 2000},
                 Case{63, 64}}) {
    std::vector<std::atomic<int>> calls(c.count);
    ForEachIndex(c.count, c.min_count, [&](std::size_t i) { ++calls[i]; });
    for (std::size_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(calls[i].load(), 1) << "index " << i << " of " << c.count;
    }
  }
}

TEST(ForEachIndexTest, FewPiecesRunInOrderOnTheCallingThread) {
  std::vector<std::size_t> order;
  const std::thread::id caller = std::this_thread::get_id();
  ForEachIndex(100, 101, [&](std::size_t i) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(i);
  });
  ASSERT_EQ(order.size(), 100u);
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
}

TEST(ForEachIndexTest, RethrowsAnExceptionOfAPiece) {
  // A min_count of 0 takes the threaded path, 10000 the in-order one.
  for (std::size_t min_count : {std::size_t{0}, std::size_t{10000}}) {
    std::atomic<int> calls{0};
    EXPECT_THROW(ForEachIndex(1000, min_count,
                              [&](std::size_t i) {
                                ++calls;
                                if (i == 500) throw std::runtime_error("piece 500");
                              }),
                 std::runtime_error);
    // Only one call is certain: after a throw, the other threads stop taking batches, so how many
    // ran varies.
    EXPECT_GE(calls.load(), 1);
  }
}

}  // namespace
}  // namespace base

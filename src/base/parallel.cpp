#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace base {

namespace {

constexpr unsigned kMaxThreads = 4;
// Pieces taken at a time: few enough trips to the shared counter, small enough that
// the threads finish together.
constexpr std::size_t kBatch = 16;

}  // namespace

void ForEachIndex(std::size_t count, std::size_t min_count,
                  const std::function<void(std::size_t)>& work) {
  const unsigned threads = std::min(kMaxThreads, std::max(1u, std::thread::hardware_concurrency()));
  if (count < min_count || threads == 1 || count <= kBatch) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first;
  std::mutex mu;
  auto run = [&] {
    try {
      while (!failed.load(std::memory_order_relaxed)) {
        const std::size_t begin = next.fetch_add(kBatch, std::memory_order_relaxed);
        if (begin >= count) return;
        const std::size_t end = std::min(count, begin + kBatch);
        for (std::size_t i = begin; i < end; ++i) work(i);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mu);
      if (!first) first = std::current_exception();
      failed = true;
    }
  };
  const std::size_t helpers = std::min<std::size_t>(threads, (count + kBatch - 1) / kBatch) - 1;
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      pool.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // no thread to be had: the ones running share the work
    }
  }
  run();
  for (std::thread& t : pool) t.join();
  if (first) std::rethrow_exception(first);
}

}  // namespace base

// Independent pieces of work spread over a few threads.
#pragma once

#include <cstddef>
#include <functional>

namespace base {

// Calls `work(i)` once for every i in [0, count). With at least `min_count` pieces
// they run on up to four threads (the calling one among them) in any order; with
// fewer, on the calling thread in order. Returns when every call has returned; the
// first exception that a call throws is rethrown here then.
void ForEachIndex(std::size_t count, std::size_t min_count,
                  const std::function<void(std::size_t)>& work);

}  // namespace base

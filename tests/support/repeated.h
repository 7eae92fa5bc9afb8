// For tests and benchmarks: a JSON text of a chosen size made of one item over and
// over, the most values per byte an answer can hold.
#pragma once

#include <cstddef>
#include <string>

namespace testing_support {

// `head`, then `item` repeated with commas between, then `tail`, as many items as
// keep the whole below `size` bytes.
inline std::string Repeated(std::string head, const std::string& item, const std::string& tail,
                            std::size_t size) {
  head.reserve(size);
  const std::size_t first = head.size();
  while (head.size() + item.size() + 1 + tail.size() < size) {
    if (head.size() > first) head.push_back(',');
    head += item;
  }
  return head + tail;
}

}  // namespace testing_support

// A region of memory freed at once: a bump allocator over a few large blocks,
// which also takes over blocks that callers filled with malloc.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace base {

class Arena {
 public:
  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Uninitialised memory of `size` bytes aligned to `align` (a power of two up to
  // alignof(std::max_align_t)), valid until the arena is destroyed.
  void* Allocate(std::size_t size, std::size_t align);
  // A copy of `text` in the arena.
  std::string_view Copy(std::string_view text);
  // Frees `block` (from malloc or realloc) together with the arena.
  void Adopt(void* block);

 private:
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_size_ = 16 << 10;
  std::vector<void*> blocks_;
};

}  // namespace base

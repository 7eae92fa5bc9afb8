// A region of memory freed at once: a bump allocator over a few large blocks,
// which also takes over blocks that callers grew with GrowBlock.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace base {

class Arena {
 public:
  // The first block's size; each further block doubles it up to kMaxBlock.
  static constexpr std::size_t kFirstBlock = 16u << 10;
  static constexpr std::size_t kMaxBlock = 4u << 20;
  // A request larger than this gets a block of its own.
  static constexpr std::size_t kOwnBlock = kMaxBlock / 4;

  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Uninitialised memory of `size` bytes aligned to `align` (a power of two up to
  // alignof(std::max_align_t)), valid until the arena is destroyed.
  void* Allocate(std::size_t size, std::size_t align);
  // A copy of `text` in the arena.
  std::string_view Copy(std::string_view text);
  // Frees `block` of `size` (> 0) bytes from GrowBlock together with the arena.
  void Adopt(void* block, std::size_t size);

 private:
  struct Block {
    void* p;
    std::size_t size;  // 0 for the arena's own blocks
  };
  char* cur_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_size_ = kFirstBlock;
  std::vector<Block> blocks_;
};

// GrowBlock maps blocks of this size and more.
inline constexpr std::size_t kMappedBlock = 1u << 20;

// Storage of one array that grows by doubling: `block` of `size` bytes (nullptr
// and 0 at first), of which `used` bytes are kept, becomes `new_size` (> 0) bytes
// (which may also be fewer, keeping the first `new_size` bytes of `used`). Small
// blocks come from malloc; large ones are mapped pages that grow in place, so that
// growing never copies a large array nor leaves its old copy resident.
void* GrowBlock(void* block, std::size_t used, std::size_t size, std::size_t new_size);
// Frees what GrowBlock returned, with the size it was given.
void FreeBlock(void* block, std::size_t size);

}  // namespace base

#include "base/arena.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace base {
namespace {

// Blocks grow to this size; a request above a quarter of it gets a block of its own.
constexpr std::size_t kMaxBlock = 4u << 20;
// GrowBlock maps blocks of this size and more.
constexpr std::size_t kMapped = 1u << 20;

void* Map(std::size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

}  // namespace

void* GrowBlock(void* block, std::size_t used, std::size_t size, std::size_t new_size) {
  void* grown = nullptr;
  if (new_size < kMapped) {
    grown = std::realloc(block, new_size);
    if (!grown) throw std::bad_alloc();
    return grown;
  }
  if (size < kMapped) {
    grown = Map(new_size);
    if (used) std::memcpy(grown, block, used);
    std::free(block);
  } else {
    grown = mremap(block, size, new_size, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
  }
  // Fewer page faults where the kernel has huge pages on request.
  madvise(grown, new_size, MADV_HUGEPAGE);
  return grown;
}

void FreeBlock(void* block, std::size_t size) {
  if (size < kMapped) {
    std::free(block);
  } else {
    munmap(block, size);
  }
}

Arena::~Arena() {
  for (const Block& b : blocks_) {
    if (b.size) {
      FreeBlock(b.p, b.size);
    } else {
      std::free(b.p);
    }
  }
}

void* Arena::Allocate(std::size_t size, std::size_t align) {
  auto at = (reinterpret_cast<std::uintptr_t>(cur_) + (align - 1)) & ~std::uintptr_t(align - 1);
  if (cur_ && at + size <= reinterpret_cast<std::uintptr_t>(end_)) {
    cur_ = reinterpret_cast<char*>(at + size);
    return reinterpret_cast<void*>(at);
  }
  if (size > kMaxBlock / 4) {
    void* own = std::malloc(size ? size : 1);
    if (!own) throw std::bad_alloc();
    blocks_.push_back({own, 0});
    return own;
  }
  std::size_t block = next_size_;
  if (next_size_ < kMaxBlock) next_size_ *= 2;
  char* fresh = static_cast<char*>(std::malloc(block));
  if (!fresh) throw std::bad_alloc();
  blocks_.push_back({fresh, 0});
  cur_ = fresh + size;  // malloc's alignment covers `align`
  end_ = fresh + block;
  return fresh;
}

std::string_view Arena::Copy(std::string_view text) {
  if (text.empty()) return {};
  char* p = static_cast<char*>(Allocate(text.size(), 1));
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

void Arena::Adopt(void* block, std::size_t size) { blocks_.push_back({block, size}); }

}  // namespace base

#include "base/arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace base {
namespace {

void* Map(std::size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

}  // namespace

void* GrowBlock(void* block, std::size_t used, std::size_t size, std::size_t new_size) {
  // Whether a block is mapped follows from its size alone (FreeBlock decides by
  // it), so a block that crosses kMappedBlock either way changes its kind.
  used = std::min(used, new_size);
  void* grown = nullptr;
  if (new_size < kMappedBlock) {
    if (size < kMappedBlock) {
      grown = std::realloc(block, new_size);
      if (!grown) throw std::bad_alloc();
      return grown;
    }
    grown = std::malloc(new_size);
    if (!grown) throw std::bad_alloc();
    std::memcpy(grown, block, used);
    munmap(block, size);
    return grown;
  }
  if (size < kMappedBlock) {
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
  if (size < kMappedBlock) {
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
  if (cur_) {
    // Compared as a distance, so that neither the alignment nor a huge `size`
    // can wrap past the end of the block.
    const auto at =
        (reinterpret_cast<std::uintptr_t>(cur_) + (align - 1)) & ~std::uintptr_t(align - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(end_);
    if (at <= end && size <= end - at) {
      cur_ = reinterpret_cast<char*>(at + size);
      return reinterpret_cast<void*>(at);
    }
  }
  if (size > kOwnBlock) {
    void* own = std::malloc(size);
    if (!own) throw std::bad_alloc();
    blocks_.push_back({own, 0});
    return own;
  }
  // The fresh block holds at least the request, which may exceed the block size
  // the arena has grown to so far.
  const std::size_t block = std::max(next_size_, size);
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

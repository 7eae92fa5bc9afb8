#include "base/arena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace base {
namespace {

// Blocks grow to this size; a request above a quarter of it gets a block of its own.
constexpr std::size_t kMaxBlock = 4u << 20;

}  // namespace

Arena::~Arena() {
  for (void* b : blocks_) std::free(b);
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
    blocks_.push_back(own);
    return own;
  }
  std::size_t block = next_size_;
  if (next_size_ < kMaxBlock) next_size_ *= 2;
  char* fresh = static_cast<char*>(std::malloc(block));
  if (!fresh) throw std::bad_alloc();
  blocks_.push_back(fresh);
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

void Arena::Adopt(void* block) { blocks_.push_back(block); }

}  // namespace base

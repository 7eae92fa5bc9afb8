#include "base/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace base {

void TuneHeap() {
  constexpr std::uintptr_t kHuge = 2u << 20;
  constexpr int kPad = 32 << 20;
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  mallopt(M_TOP_PAD, kPad);
  // A block larger than what the heap holds grows it by the block and the pad.
  void* p = std::malloc(kPad / 2);
  if (!p) return;
  auto lo = reinterpret_cast<std::uintptr_t>(p);
  auto hi = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // Only when the allocation really came from the brk heap (not, for example,
  // from a sanitizer's allocator).
  if (lo < hi && hi - lo <= std::uintptr_t(4 * kPad)) {
    std::uintptr_t start = (lo + kHuge - 1) & ~(kHuge - 1);
    std::uintptr_t end = hi & ~(kHuge - 1);
    if (start < end) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  std::free(p);
}

}  // namespace base

#include "base/arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace base {
namespace {

// One result of the arena, filled whole with its own byte.
struct Piece {
  unsigned char* p;
  std::size_t size;
  unsigned char tag;
};

// Whether every byte of `piece` still holds its tag: the first does, and each
// equals the one before it.
bool Intact(const Piece& piece) {
  return piece.p[0] == piece.tag && std::memcmp(piece.p, piece.p + 1, piece.size - 1) == 0;
}

// Allocates and fills, then checks that every piece kept its bytes and that no
// two pieces share memory.
class Filler {
 public:
  explicit Filler(Arena& arena) : arena_(arena) {}

  // Takes `size` bytes and fills them, or (to set the arena up quickly) only
  // marks them as taken.
  void Take(std::size_t size, std::size_t align, bool fill = true) {
    auto* p = static_cast<unsigned char*>(arena_.Allocate(size, align));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u) << "size " << size;
    const auto tag = static_cast<unsigned char>(pieces_.size() % 251 + 1);
    if (fill) std::memset(p, tag, size);
    pieces_.push_back({p, size, fill ? tag : std::uint8_t{0}});
  }

  void Check() {
    for (const Piece& piece : pieces_) {
      if (piece.tag) {
        EXPECT_TRUE(Intact(piece)) << "piece of " << piece.size << " bytes";
      }
    }
    std::vector<Piece> sorted = pieces_;
    std::sort(sorted.begin(), sorted.end(),
              [](const Piece& a, const Piece& b) { return a.p < b.p; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      EXPECT_LE(sorted[i - 1].p + sorted[i - 1].size, sorted[i].p)
          << sorted[i - 1].size << " bytes overlap the next piece";
    }
  }

 private:
  Arena& arena_;
  std::vector<Piece> pieces_;
};

// Every block size the arena grows through, and the sizes at which its policy
// changes.
std::vector<std::size_t> Boundaries() {
  std::vector<std::size_t> b;
  for (std::size_t s = Arena::kFirstBlock; s <= Arena::kMaxBlock; s *= 2) b.push_back(s);
  b.push_back(Arena::kOwnBlock);
  return b;
}

// Requests of 1 byte to past the largest block, at each boundary minus one,
// exactly and plus one, after 0..n whole blocks (so that the next block is of
// each size).
TEST(Arena, EveryRequestFitsItsResult) {
  std::vector<std::size_t> sizes = {1, 2, 7, 8, 9, 15, 16, 17};
  for (std::size_t b : Boundaries()) {
    for (std::size_t s : {b - 1, b, b + 1}) sizes.push_back(s);
  }
  std::size_t blocks = 0;
  for (std::size_t s = Arena::kFirstBlock; s < Arena::kMaxBlock; s *= 2) ++blocks;
  for (std::size_t before = 0; before <= blocks; ++before) {
    // The current block full, or one byte used so that alignment moves the request.
    for (auto [offset, align] : {std::pair{false, 1u}, {true, 8u}, {true, 16u}}) {
      for (std::size_t size : sizes) {
        SCOPED_TRACE("after " + std::to_string(before) + " blocks, offset " +
                     std::to_string(offset) + ", align " + std::to_string(align) + ", size " +
                     std::to_string(size));
        Arena arena;
        Filler fill(arena);
        // Each request of exactly the next block's size fills a fresh block.
        for (std::size_t i = 0; i < before; ++i) {
          fill.Take(Arena::kFirstBlock << i, 1, false);
        }
        if (offset) fill.Take(1, 1);
        fill.Take(size, align);
        // Then what the arena hands out next, from the same block or a fresh one.
        fill.Take(1, align);
        fill.Take(Arena::kFirstBlock, align);
        fill.Check();
      }
    }
  }
}

TEST(Arena, CopyKeepsTheText) {
  Arena arena;
  std::vector<std::pair<std::string_view, std::string>> copies;
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, Arena::kFirstBlock - 1,
                        Arena::kFirstBlock + 1, Arena::kOwnBlock, Arena::kOwnBlock + 1}) {
    std::string text(n, static_cast<char>('a' + copies.size()));
    copies.emplace_back(arena.Copy(text), text);
  }
  for (const auto& [copy, text] : copies) EXPECT_EQ(copy, text);
}

// Grows and shrinks blocks across the size at which they become mapped pages,
// keeping their contents, and lets the arena free them.
TEST(GrowBlock, KeepsContentsAcrossEverySize) {
  const std::size_t m = kMappedBlock;
  const std::vector<std::vector<std::size_t>> paths = {
      {16, m - 1, m, m + 1, 4 * m},    {m - 1, m + 1}, {64, m},
      {m, 3 * m, m + 1, m, m - 1, 32}, {4 * m, 16},
  };
  for (const auto& path : paths) {
    void* block = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
    for (std::size_t next : path) {
      SCOPED_TRACE(std::to_string(size) + " to " + std::to_string(next));
      block = GrowBlock(block, used, size, next);
      ASSERT_NE(block, nullptr);
      auto* bytes = static_cast<unsigned char*>(block);
      for (std::size_t i = 0; i < std::min(used, next); ++i) {
        ASSERT_EQ(bytes[i], static_cast<unsigned char>(i % 253)) << "byte " << i;
      }
      for (std::size_t i = 0; i < next; ++i) bytes[i] = static_cast<unsigned char>(i % 253);
      size = used = next;
    }
    Arena arena;
    arena.Adopt(block, size);
  }
}

}  // namespace
}  // namespace base

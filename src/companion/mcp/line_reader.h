// Reads one message line at a time from a descriptor through a buffer of one byte
// more than the longest line allowed, so an over-long line is found without
// buffering it whole.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace companion::mcp {

class LineReader {
 public:
  enum class Status { kLine, kEnd, kTooLong, kReadError };

  // `limit` is the most a line may hold, its line feed counted.
  LineReader(int fd, std::size_t limit);

  // Reads the bytes up to and including the next line feed, or what is left before
  // the end of input. kLine sets `line` (valid until the next call); kTooLong means
  // more than `limit` bytes came without a line feed among them.
  Status Next(std::string_view& line);

 private:
  int fd_;
  std::size_t limit_;
  std::unique_ptr<char[]> buf_;  // limit_ + 1 bytes
  std::size_t begin_ = 0;        // the unread bytes are [begin_, end_)
  std::size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace companion::mcp

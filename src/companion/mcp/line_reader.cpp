#include "companion/mcp/line_reader.h"

#include <cstring>

#include "base/file.h"

namespace companion::mcp {

LineReader::LineReader(int fd, std::size_t limit)
    : fd_(fd), limit_(limit), buf_(std::make_unique_for_overwrite<char[]>(limit + 1)) {}

LineReader::Status LineReader::Next(std::string_view& line) {
  std::size_t scanned = 0;  // unread bytes already known to hold no line feed
  for (;;) {
    char* begin = buf_.get() + begin_;
    const std::size_t pending = end_ - begin_;
    if (pending > scanned) {
      const void* lf = std::memchr(begin + scanned, '\n', pending - scanned);
      if (lf != nullptr) {
        const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(lf) - begin) + 1;
        if (n > limit_) return Status::kTooLong;
        line = std::string_view(begin, n);
        begin_ += n;
        return Status::kLine;
      }
      scanned = pending;
    }
    if (pending > limit_) return Status::kTooLong;
    if (ended_) {
      if (pending == 0) return Status::kEnd;
      line = std::string_view(begin, pending);
      begin_ = end_;
      return Status::kLine;
    }
    // Move the unread bytes to the front and fill the rest of the buffer, which
    // ends one byte past the longest line.
    if (begin_ > 0) {
      std::memmove(buf_.get(), begin, pending);
      begin_ = 0;
      end_ = pending;
    }
    auto n = base::ReadSome(fd_, buf_.get() + end_, limit_ + 1 - end_);
    if (!n) return Status::kReadError;
    if (*n == 0) ended_ = true;
    end_ += *n;
  }
}

}  // namespace companion::mcp

#include "companion/mcp/line_reader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace companion::mcp {
namespace {

struct Read {
  std::vector<std::string> lines;
  LineReader::Status last;
  std::size_t fed = 0;  // bytes the writer got into the pipe before the reader stopped
};

// Writes `data` into a pipe in pieces of `piece` bytes and reads lines from it until
// the reader reports anything but a line.
Read Through(const std::string& data, std::size_t limit, std::size_t piece = 4096) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  Read r;
  std::thread writer([&] {
    std::size_t off = 0;
    while (off < data.size()) {
      ssize_t n = write(fds[1], data.data() + off, std::min(piece, data.size() - off));
      if (n <= 0) break;  // the reader has stopped and closed its end
      off += static_cast<std::size_t>(n);
    }
    r.fed = off;
    close(fds[1]);
  });
  LineReader reader(fds[0], limit);
  std::string_view line;
  while ((r.last = reader.Next(line)) == LineReader::Status::kLine) r.lines.emplace_back(line);
  close(fds[0]);
  writer.join();
  return r;
}

TEST(LineReader, SplitsLinesAcrossReads) {
  for (std::size_t piece : {1u, 3u, 4096u}) {
    Read r = Through("a\n\nbc\r\nlast", 16, piece);
    EXPECT_EQ(r.last, LineReader::Status::kEnd);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"a\n", "\n", "bc\r\n", "last"})) << piece;
  }
  Read empty = Through("", 16);
  EXPECT_EQ(empty.last, LineReader::Status::kEnd);
  EXPECT_TRUE(empty.lines.empty());
}

TEST(LineReader, LimitCountsTheLineFeed) {
  struct Case {
    std::string data;
    std::vector<std::size_t> sizes;  // of the lines read
    LineReader::Status last;
  };
  const std::string max(65535, 'x');
  const Case cases[] = {
      {max + "\n", {65536}, LineReader::Status::kEnd},
      {max + "x", {65536}, LineReader::Status::kEnd},  // a last line without its line feed
      {max + "x\n", {}, LineReader::Status::kTooLong},
      {max + "xx", {}, LineReader::Status::kTooLong},
      {"a\n" + max + "\n" + "b\n", {2, 65536, 2}, LineReader::Status::kEnd},
      {"a\n" + max + "x\nb\n", {2}, LineReader::Status::kTooLong},
  };
  for (const Case& c : cases) {
    Read r = Through(c.data, 65536);
    std::vector<std::size_t> sizes;
    for (const auto& l : r.lines) sizes.push_back(l.size());
    EXPECT_EQ(sizes, c.sizes) << c.data.size();
    EXPECT_EQ(r.last, c.last) << c.data.size();
  }
}

// An endless line is refused after at most one byte past the limit was taken from
// the line, however much more the writer offers.
TEST(LineReader, StopsReadingAnOverlongLine) {
  signal(SIGPIPE, SIG_IGN);
  Read r = Through(std::string(8 << 20, 'x'), 65536);
  EXPECT_EQ(r.last, LineReader::Status::kTooLong);
  EXPECT_LT(r.fed, 1u << 20);
}

TEST(LineReader, ReadError) {
  LineReader reader(-1, 16);
  std::string_view line;
  EXPECT_EQ(reader.Next(line), LineReader::Status::kReadError);
}

}  // namespace
}  // namespace companion::mcp

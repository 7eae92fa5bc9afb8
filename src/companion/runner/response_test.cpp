// The response buffer's name and the read-back of the client's answer.
#include "companion/runner/response.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "companion/core/json.h"

namespace companion::runner {
namespace {

TEST(BufferName, ProcessIdAndNanoseconds) {
  using std::chrono::nanoseconds;
  using std::chrono::system_clock;
  EXPECT_EQ(BufferName(42, system_clock::time_point(nanoseconds(1500000000123))),
            "call-42-1500000000123");
  EXPECT_EQ(BufferName(7, system_clock::time_point(nanoseconds(0))), "call-7-0");
  // Before the epoch there is no count to write; the name takes 0.
  EXPECT_EQ(BufferName(7, system_clock::time_point(nanoseconds(-5))), "call-7-0");
}

// Each test gets a fresh directory from mkdtemp, which the destructor removes with everything in
// it. Put overwrites the one file path_ each time, so all cases reuse a single buffer.
class ReadBackTest : public ::testing::Test {
 protected:
  ~ReadBackTest() override { std::filesystem::remove_all(dir_); }
  std::string Put(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
    return path_;
  }
  // mkdtemp fills in the XXXXXX of the local array in place, so the result is copied into a
  // std::string before the array goes out of scope.
  std::string dir_ = [] {
    char t[] = "/tmp/tovo-readback-XXXXXX";
    return std::string(::mkdtemp(t));
  }();
  std::string path_ = dir_ + "/call-1-1";
};

TEST_F(ReadBackTest, AnswersAndBounds) {
  // The quotes plus 2,097,150 letters make 2,097,152 bytes. The tests treat this as the bound: it
  // passes, and the same text with one more byte is refused as too large.
  const std::string exact = '"' + std::string(2097150, 'x') + '"';
  struct Case {
    std::string bytes;
    std::string compact;  // "" for a failure
    std::string message;
  } cases[] = {
      {"{\n  \"b\": \"\\u003c\",\n  \"a\": 2.50\n}\n", R"({"a":2.5,"b":"<"})", ""},
      {exact, exact, ""},
      {exact + " ", "", "registry response too large"},
      {"", "", "invalid JSON"},
      {"{}\n{}\n", "", "invalid JSON"},
      {"{} x", "", "invalid JSON"},
  };
  for (const Case& c : cases) {
    auto v = ReadBack(Put(c.bytes));
    if (c.message.empty()) {
      ASSERT_TRUE(v) << v.error().text;
      EXPECT_TRUE(core::Compact(*v) == c.compact);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().text, c.message);
    }
  }
  // A file that does not exist fails at the open step.
  auto missing = ReadBack(dir_ + "/absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "response unavailable");
  // A directory opens but cannot be read.
  auto unreadable = ReadBack(dir_);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().text, "response unavailable");
}

}  // namespace
}  // namespace companion::runner

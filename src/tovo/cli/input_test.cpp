/*
 * Tests of the input readers against files in a fresh temporary directory for each test. They
 * cover the size limit at exactly 1 MiB and one byte more, symbolic links, empty files, each
 * refusal message, one-value JSON decoding, and the forms --expected-revision accepts.
 */
#include "tovo/cli/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tovo::cli {
namespace {

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so tmpl names the created directory afterwards.
    char tmpl[] = "/tmp/tovo-input-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& data) {
    std::string path = dir_ + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // returned and read.
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }

  std::string dir_;
};

TEST_F(InputTest, ReadInputAcceptsRegularFilesUpToOneMiB) {
  std::string exact(kMaxInputFile, 'x');
  auto got = ReadInput(Write("exact", exact));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, exact);

  std::string target = Write("target", "abc");
  std::string link = dir_ + "/link";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  got = ReadInput(link);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, "abc");

  got = ReadInput(Write("empty", ""));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "");
}

TEST_F(InputTest, ReadInputRefusals) {
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string dangling = dir_ + "/dangling";
  // A dangling link fails at the open itself, not at the later regular-file test.
  ASSERT_EQ(::symlink((dir_ + "/nowhere").c_str(), dangling.c_str()), 0);
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir_ + "/missing", "cannot open input file"},
      {dangling, "cannot open input file"},
      {"", "cannot open input file"},
      {dir_, "input must be a regular file"},
      // A FIFO without a writer must not block the open.
      {fifo, "input must be a regular file"},
      {"/dev/null", "input must be a regular file"},
      {Write("big", std::string(kMaxInputFile + 1, 'x')),
       "input exceeds 1 MiB or could not be read"},
  };
  for (const auto& c : cases) {
    auto got = ReadInput(c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().text, c.message) << c.path;
  }
}

// Expected forms: the repeated "b" keeps its last value 2.0, the numbers 1e5 and 2.0 keep their
// text, and the compact output lists "a" before "b".
TEST_F(InputTest, JsonInputReadsExactlyOneValue) {
  struct Case {
    std::string text;
    std::string result;  // compact form, or the error text
  } cases[] = {
      {"[1, 2]", "[1,2]"},
      {"  {}  \n", "{}"},
      {"\"text\"", "\"text\""},
      {"null", "null"},
      {"{\"b\": 1.50, \"a\": 1e5, \"b\": 2.0}", "{\"a\":1e5,\"b\":2.0}"},
      {"{}{}", "input contains trailing JSON"},
      {"{} {}", "input contains trailing JSON"},
      {"1 word", "input contains trailing JSON"},
      {"[1] ]", "input contains trailing JSON"},
      {"", "input must be valid JSON"},
      {" \n\t", "input must be valid JSON"},
      {"[1,", "input must be valid JSON"},
      {"{'a': 1}", "input must be valid JSON"},
  };
  int i = 0;
  for (const auto& c : cases) {
    // A counter gives each case its own file, so no case reads another's data.
    auto got = JsonInput(Write("in" + std::to_string(i++), c.text));
    std::string text =
        got ? base::json::Write(*got, base::json::Escape::Print, base::json::Layout::Compact)
            : got.error().text;
    EXPECT_EQ(text, c.result) << c.text;
  }
  auto missing = JsonInput(dir_ + "/missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "cannot open input file");
}

TEST(ExpectedRevision, ParsesPositiveIntegers) {
  struct Case {
    std::string text;
    std::int64_t value;  // 0: refused
  } cases[] = {
      {"7", 7},   {"+7", 7},
      {"007", 7}, {"9223372036854775807", INT64_MAX},
      {"", 0},    {"0", 0},
      {"-3", 0},  {"-0", 0},
      {"abc", 0}, {"7x", 0},
      {" 7", 0},  {"+", 0},
      {"1.0", 0}, {"9223372036854775808", 0},
  };
  for (const auto& c : cases) {
    CLI cli;
    // An empty case text leaves the option unset, so the absent option is what gets tested.
    if (!c.text.empty()) cli.flags["expected-revision"] = c.text;
    auto got = ExpectedRevision(cli);
    if (c.value == 0) {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().text, "--expected-revision must be a positive integer");
    } else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, c.value);
    }
  }
}

}  // namespace
}  // namespace tovo::cli

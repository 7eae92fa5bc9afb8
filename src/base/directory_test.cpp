#include "base/directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace base {
namespace {

namespace fs = std::filesystem;

using DirectoryTest = testing_support::ScratchDirTest;

// Tests ListDirectory and Exists in a scratch directory. The listing names a file, a directory and
// a dangling link, failures carry the errno and the "open PATH: reason" text, and Exists follows
// links.
TEST_F(DirectoryTest, ListDirectoryNamesEntriesOrTellsWhyNot) {
  std::ofstream(Path("f")) << "x";
  fs::create_directory(Path("d"));
  // The dangling link is still listed, because listing never follows it.
  fs::create_symlink(Path("nowhere"), Path("l"));
  auto names = ListDirectory(dir_);
  ASSERT_TRUE(names) << names.error().text;
  // Sorted first, since the system lists entries in no set order.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"d", "f", "l"}));

  struct Case {
    std::string path;
    int sys_errno;
  };
  const Case cases[] = {{Path("missing"), ENOENT}, {Path("f"), ENOTDIR}};
  for (const Case& c : cases) {
    auto failed = ListDirectory(c.path);
    ASSERT_FALSE(failed) << c.path;
    EXPECT_EQ(failed.error().sys_errno, c.sys_errno) << c.path;
    EXPECT_EQ(failed.error().text, SysError("open", c.path, c.sys_errno).text);
  }
}

TEST_F(DirectoryTest, ExistsFollowsLinks) {
  std::ofstream(Path("f")) << "x";
  fs::create_directory(Path("d"));
  fs::create_symlink(Path("f"), Path("to-file"));
  fs::create_symlink(Path("nowhere"), Path("dangling"));
  struct Case {
    std::string name;
    bool exists;
  };
  // The dangling link and the path below a regular file both fail stat, so neither exists.
  const Case cases[] = {
      {"f", true},         {"d", true},        {"to-file", true},
      {"dangling", false}, {"missing", false}, {"f/below", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Exists(Path(c.name)), c.exists) << c.name;
}

}  // namespace
}  // namespace base

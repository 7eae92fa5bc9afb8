/*
 * Checks that each SysError form keeps its errno beside the expected lower-case text and leaves
 * the registry fields unset. Also checks that Fail sets no errno.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace base {
namespace {

TEST(SysError, KeepsTheErrnoBesideTheText) {
  struct Case {
    Error error;
    std::string text;
    int sys_errno;
  };
  const Case cases[] = {
      {SysError(EACCES), "permission denied", EACCES},
      {SysError(ENOENT), "no such file or directory", ENOENT},
      {SysError("open", "a/b", EACCES), "open a/b: permission denied", EACCES},
      {SysError("lstat", "/x y", ENOTDIR), "lstat /x y: not a directory", ENOTDIR},
      {SysFail(EEXIST).error(), "file exists", EEXIST},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.text, c.text);
    EXPECT_EQ(c.error.sys_errno, c.sys_errno) << c.text;
    // status and code keep their defaults, because these errors come from system calls, not from a
    // registry.
    EXPECT_EQ(c.error.status, 0) << c.text;
    EXPECT_TRUE(c.error.code.empty()) << c.text;
  }
  // An error that no system call raised has no errno.
  EXPECT_EQ(Fail("output exists").error().sys_errno, 0);
}

}  // namespace
}  // namespace base

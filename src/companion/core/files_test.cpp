/*
 * Tests the private-file helpers in a scratch directory and checks every refusal by its exact
 * error text. Make writes the data and then sets the mode with chmod, so the umask does not mask
 * it. Writes that fail half-way are made in a forked child under a 4096-byte file-size limit, so
 * the limit never applies to the test process itself.
 */
#include "companion/core/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/scratch_dir.h"

namespace companion::core {
namespace {

namespace fs = std::filesystem;

class FilesTest : public testing_support::ScratchDirTest {
 protected:
  // chmod after the write gives the exact mode, setuid included, whatever the umask; the ofstream
  // temporary is closed at the end of its statement, before chmod runs.
  std::string Make(const std::string& name, const std::string& data, mode_t mode = 0600) const {
    const std::string p = Path(name);
    std::ofstream(p, std::ios::binary) << data;
    chmod(p.c_str(), mode);
    return p;
  }
  static std::string Slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

TEST_F(FilesTest, BoundedReadsPrivateRegularFiles) {
  struct Case {
    std::string name;
    std::size_t size;
    mode_t mode;
  };
  // The accepted edges are exactly the 65536-byte limit, an empty file, and owner-only or setuid
  // bits, because only group and other bits (0077) are refused.
  const Case cases[] = {
      {"exact", 65536, 0600}, {"empty", 0, 0600},   {"owner-read", 5, 0400},
      {"owner-all", 5, 0700}, {"setuid", 5, 04600},
  };
  for (const auto& c : cases) {
    const std::string data(c.size, 'x');
    auto got = Bounded(Make(c.name, data, c.mode));
    ASSERT_TRUE(got) << c.name << ": " << got.error().text;
    EXPECT_EQ(*got, data) << c.name;
  }
}

TEST_F(FilesTest, BoundedRefusals) {
  const std::string file = Make("file", "{}");
  Make("big", std::string(65537, 'x'));
  Make("group-read", "{}", 0640);
  Make("other-read", "{}", 0604);
  Make("group-exec", "{}", 0610);
  fs::create_directory(Path("dir"));
  chmod(Path("dir").c_str(), 0755);
  fs::create_symlink(file, Path("link"));
  fs::create_symlink(Path("nowhere"), Path("dangling"));
  // The FIFO has mode 0600 and is refused by its type; the non-blocking open returns at once
  // instead of waiting for a writer.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);

  struct Case {
    std::string path;
    const char* message;
  };
  // A missing path and a path through a file fail both the open and the link status, giving "local
  // file unavailable". Links, dangling ones included, fail the open, but their link status is not
  // regular.
  const Case cases[] = {
      {Path("missing"), "local file unavailable"},
      {Path("file") + "/below", "local file unavailable"},  // a file where a directory is expected
      {Path("big"), "expected bounded regular file"},
      {Path("dir"), "expected bounded regular file"},  // before its permission bits
      {Path("link"), "expected bounded regular file"},
      {Path("dangling"), "expected bounded regular file"},
      {Path("fifo"), "expected bounded regular file"},
      {Path("group-read"), "local configuration and candidates must be private (chmod 600)"},
      {Path("other-read"), "local configuration and candidates must be private (chmod 600)"},
      {Path("group-exec"), "local configuration and candidates must be private (chmod 600)"},
      // A regular private file whose read fails: the process's own memory at address 0.
      {"/proc/self/mem", "cannot read local file"},
  };
  for (const auto& c : cases) {
    auto got = Bounded(c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().text, c.message) << c.path;
  }
}

TEST_F(FilesTest, PrivateWriteCreatesAPrivateFile) {
  // With umask 0, the 0600 mode can only come from the create call itself and not from masking.
  const mode_t old = umask(0);
  auto st = PrivateWrite(Path("new"), "content");
  umask(old);
  ASSERT_TRUE(st) << st.error().text;
  EXPECT_EQ(Slurp(Path("new")), "content");
  struct stat info;
  ASSERT_EQ(lstat(Path("new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  ASSERT_TRUE(PrivateWrite(Path("empty"), ""));
  EXPECT_TRUE(fs::is_regular_file(Path("empty")));
  EXPECT_EQ(fs::file_size(Path("empty")), 0u);
}

TEST_F(FilesTest, PrivateWriteNeverTouchesWhatExists) {
  const std::string same = Make("same", "content");
  fs::create_symlink(Path("target"), Path("dangling"));
  fs::create_symlink(same, Path("link"));
  fs::create_directory(Path("dir"));
  // Each path already exists in some form (file, dangling link, link, directory) or has no parent,
  // and all of them must give the same exclusive-create message.
  const std::string cases[] = {same, Path("dangling"), Path("link"), Path("dir"),
                               Path("missing-dir") + "/file"};
  for (const auto& p : cases) {
    auto st = PrivateWrite(p, "content");
    ASSERT_FALSE(st) << p;
    EXPECT_EQ(st.error().text, "cannot exclusively create private artifact") << p;
  }
  EXPECT_EQ(Slurp(same), "content");
  // The dangling link's target was never created, so the link was not followed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("target"))));
}

// A write that fails half-way: the file-size limit in a child process.
TEST_F(FilesTest, PrivateWriteReportsAFailedWriteAndKeepsTheFile) {
  const std::string target = Path("partial");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Ignoring SIGXFSZ makes a write beyond the limit end short or fail instead of killing the
    // child; the first 4096 bytes still land.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    auto st = PrivateWrite(target, std::string(10000, 'x'));
    // _exit skips the exit handlers the child inherited from the test process; the exit code
    // carries the verdict to the parent.
    _exit(!st && st.error().text == "cannot save private artifact" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Slurp(target), std::string(4096, 'x'));
}

TEST_F(FilesTest, PrivateWriteWholeMessages) {
  Make("taken", "old");
  const base::TempName temp{".t-", ".tmp"};
  struct Case {
    std::string path;
    base::Placement placement;
    std::string message;  // "" when written
  };
  const Case cases[] = {
      {Path("new"), base::Placement::kNew, ""},
      {Path("taken"), base::Placement::kNew, "place failed"},
      {Path("taken"), base::Placement::kReplace, ""},
      {Path("missing-dir") + "/file", base::Placement::kNew,
       "cannot exclusively create private artifact"},
  };
  for (const Case& c : cases) {
    auto st = PrivateWriteWhole(c.path, "content", c.placement, "place failed", temp);
    if (c.message.empty()) {
      ASSERT_TRUE(st) << c.path << ": " << st.error().text;
      EXPECT_EQ(Slurp(c.path), "content");
    } else {
      ASSERT_FALSE(st) << c.path;
      EXPECT_EQ(st.error().text, c.message) << c.path;
    }
  }
  // Only "new" and "taken" remain: the refused placement and the missing directory leave no
  // temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2);

  // A write that fails half-way leaves no file.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    auto st = PrivateWriteWhole(Path("partial"), std::string(10000, 'x'), base::Placement::kNew,
                                "place failed", temp);
    _exit(!st && st.error().text == "cannot save private artifact" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Still two entries, so the failed whole write left neither "partial" nor a temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2);
}

}  // namespace
}  // namespace companion::core

/*
 * Tests for the base file helpers, each run against files made under the scratch directory `dir_`
 * of ScratchDirTest and named with its Path(). Results are checked both for success and for the
 * errno value each failure keeps in sys_errno. The WriteWholeAt tests rebuild the directory for
 * every case and compare its full listing, so any leftover temporary file shows up. One test forks
 * a child to run under a file-size limit, and another changes the process's current directory and
 * puts it back before asserting.
 */
#include "base/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

class FileTest : public testing_support::ScratchDirTest {
 protected:
  // Writes `data` in binary, creating or truncating the file. The temporary stream closes at the
  // end of the statement, so the bytes are on disk before the caller checks them.
  void Make(const std::string& name, const std::string& data) const {
    std::ofstream(Path(name), std::ios::binary) << data;
  }
  // Gives "" when the file cannot be opened, because the iterator over a failed stream is already
  // at its end.
  static std::string Slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

TEST_F(FileTest, FdClosesAndMoves) {
  auto fd = Open(Path("."), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(fd);
  const int raw = fd->get();
  // The move leaves the source at -1, which is why it no longer reports valid().
  Fd moved = std::move(*fd);
  EXPECT_FALSE(fd->valid());
  EXPECT_EQ(moved.get(), raw);
  EXPECT_TRUE(moved.Close());
  EXPECT_FALSE(moved.valid());
  // F_GETFD on a closed descriptor returns -1, which shows the close really happened.
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
  EXPECT_TRUE(moved.Close());  // nothing left to close
  {
    // open(2) returns the lowest free number, so the one just closed is reused. The check after
    // the block can then show that the destructor closed it.
    Fd scoped(::open(dir_.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(scoped.get(), raw);
  }
  EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
}

TEST_F(FileTest, ReadsAndWritesWhole) {
  const std::string data(100000, 'x');
  auto out = CreateExclusive(Path("f"), 0640);
  ASSERT_TRUE(out);
  ASSERT_TRUE(WriteAll(out->get(), data));
  ASSERT_TRUE(Sync(out->get()));
  ASSERT_TRUE(out->Close());
  struct stat st;
  ASSERT_EQ(::stat(Path("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  auto in = Open(Path("f"), O_RDONLY);
  ASSERT_TRUE(in);
  auto all = ReadAll(in->get());
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, data);

  struct Case {
    std::size_t limit;
    std::size_t got;
  };
  // The limits straddle 16384 and the file's 100000 bytes. A limit of 100001 returns only 100000,
  // the "one byte more" test that tells the file stayed within the bound.
  const Case cases[] = {{0, 0},         {1, 1},           {16384, 16384},   {16385, 16385},
                        {99999, 99999}, {100000, 100000}, {100001, 100000}, {1 << 20, 100000}};
  for (const auto& c : cases) {
    // A fresh descriptor per case, since each read advances the file offset.
    auto fd = Open(Path("f"), O_RDONLY);
    ASSERT_TRUE(fd);
    auto part = ReadUpTo(fd->get(), c.limit);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->size(), c.got) << c.limit;
  }
  EXPECT_EQ(ReadAll(-1).error().sys_errno, EBADF);
  EXPECT_EQ(ReadUpTo(-1, 1).error().sys_errno, EBADF);
  EXPECT_EQ(WriteAll(-1, "x").error().sys_errno, EBADF);
  // Empty data leads to no write(2), so even an invalid descriptor succeeds.
  EXPECT_TRUE(WriteAll(-1, ""));  // nothing to write
}

TEST_F(FileTest, CreateExclusiveNeverTouchesWhatExists) {
  Make("same", "content");
  fs::create_symlink(Path("target"), Path("dangling"));
  for (const char* name : {"same", "dangling"}) {
    auto fd = CreateExclusive(Path(name), 0600);
    ASSERT_FALSE(fd) << name;
    EXPECT_EQ(fd.error().sys_errno, EEXIST) << name;
  }
  EXPECT_EQ(Slurp(Path("same")), "content");
  // `target` was never created, so the dangling link was not followed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("target"))));
  EXPECT_EQ(CreateExclusive(Path("missing/f"), 0600).error().sys_errno, ENOENT);
}

TEST_F(FileTest, OpenBeneathFollowsNoLink) {
  fs::create_directories(Path("a/b"));
  Make("a/b/f", "deep");
  fs::create_symlink(Path("a"), Path("dirlink"));
  fs::create_symlink(Path("a/b/f"), Path("a/b/filelink"));
  auto root = Open(dir_, O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(root);

  // The second path shows that "." and empty components are skipped.
  for (const char* ok : {"a/b/f", "./a//b/./f"}) {
    auto fd = OpenBeneath(root->get(), ok, O_RDONLY);
    ASSERT_TRUE(fd) << ok << ": " << fd.error().text;
    EXPECT_EQ(*ReadAll(fd->get()), "deep");
  }
  struct Case {
    const char* path;
    int error;
  };
  // "dirlink" is an intermediate component, opened with O_DIRECTORY | O_NOFOLLOW, so it fails with
  // ENOTDIR; "filelink" is the last component and gives ELOOP. In "a/b/f/g" the regular file f is
  // opened as a directory, which fails with ENOTDIR.
  const Case cases[] = {
      {"dirlink/b/f", ENOTDIR}, {"a/b/filelink", ELOOP}, {"/etc/passwd", EINVAL},
      {"a/../a/b/f", EINVAL},   {"a/missing/f", ENOENT}, {"a/b/f/g", ENOTDIR},
  };
  for (const auto& c : cases) {
    auto fd = OpenBeneath(root->get(), c.path, O_RDONLY);
    ASSERT_FALSE(fd) << c.path;
    EXPECT_EQ(fd.error().sys_errno, c.error) << c.path;
  }

  auto dir = OpenDirectoryBeneath(root->get(), "a");
  ASSERT_TRUE(dir);
  EXPECT_EQ(OpenDirectoryBeneath(root->get(), "dirlink").error().sys_errno, ENOTDIR);
  EXPECT_EQ(OpenDirectoryBeneath(root->get(), "a/b/f").error().sys_errno, ENOTDIR);
  // An empty relative path opens `dir_fd`'s directory itself.
  auto self = OpenDirectoryBeneath(root->get(), "");
  ASSERT_TRUE(self);

  ASSERT_TRUE(MakeDirectoryAt(dir->get(), "c", 0700));
  struct stat st;
  ASSERT_EQ(::lstat(Path("a/c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(MakeDirectoryAt(dir->get(), "c", 0700).error().sys_errno, EEXIST);
  // O_CREAT | O_EXCL and the mode reach the last component, so a file can be created beneath.
  auto created = OpenBeneath(root->get(), "a/c/new", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(created);
  ASSERT_TRUE(WriteAll(created->get(), "n"));
  EXPECT_EQ(Slurp(Path("a/c/new")), "n");
}

// The names in the test's directory, sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(FileTest, WriteWholeAtPlacesOnlyWholeFiles) {
  struct Case {
    std::string what;  // what stands at the name before
    Placement placement;
    int error;  // 0: written; else the errno of the failed placement
  };
  // Only a directory defeats kReplace: renaming a file over it fails with EISDIR.
  const Case cases[] = {
      {"nothing", Placement::kNew, 0},       {"file", Placement::kNew, EEXIST},
      {"dangling", Placement::kNew, EEXIST}, {"link", Placement::kNew, EEXIST},
      {"dir", Placement::kNew, EEXIST},      {"nothing", Placement::kReplace, 0},
      {"file", Placement::kReplace, 0},      {"dangling", Placement::kReplace, 0},
      {"link", Placement::kReplace, 0},      {"dir", Placement::kReplace, EISDIR},
  };
  const std::string name = Path("n");
  for (const Case& c : cases) {
    // Each case starts from an empty directory, so the listing check below sees only what this
    // case made.
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    Make("target", "target");
    if (c.what == "file") Make("n", "old");
    if (c.what == "dangling") fs::create_symlink(Path("nowhere"), name);
    if (c.what == "link") fs::create_symlink(Path("target"), name);
    if (c.what == "dir") fs::create_directory(name);
    auto dir = Open(dir_, O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(dir);
    const std::string label = c.what + (c.placement == Placement::kNew ? " new" : " replace");
    // The mode 0700 differs from the 0600 the file is created with, so the step that sets the mode
    // runs.
    auto written = WriteWholeAt(dir->get(), "n", "whole", 0700, c.placement, {".t-", ".tmp"});
    if (c.error == 0) {
      ASSERT_TRUE(written) << label << ": " << written.error().error;
      EXPECT_EQ(Slurp(name), "whole") << label;
      struct stat st;
      ASSERT_EQ(::lstat(name.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << label;
      // Masking with 07777 also checks that no set-id or sticky bit is set.
      EXPECT_EQ(st.st_mode & 07777, 0700u) << label;
    } else {
      ASSERT_FALSE(written) << label;
      EXPECT_EQ(written.error().step, WholeWriteError::kPlace) << label;
      EXPECT_EQ(written.error().error, c.error) << label;
    }
    // Nothing else was created, and a link's target is never written through.
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"n", "target"})) << label;
    EXPECT_EQ(Slurp(Path("target")), "target") << label;
    // A failed kNew over a file leaves its old content in place.
    if (c.error != 0 && c.what == "file") {
      EXPECT_EQ(Slurp(name), "old") << label;
    }
  }
}

// Under a file-size limit swept across the file's size, in a child process: a file
// that does not fit fails at the write and leaves nothing behind.
TEST_F(FileTest, WriteWholeAtLeavesNothingWhenTheWriteFails) {
  // The limit and the ignored signal are set only in a child, so the test process keeps writing
  // normally.
  constexpr std::size_t kLimit = 8192;
  for (Placement placement : {Placement::kNew, Placement::kReplace}) {
    // Sizes 8191, 8192 and 8193: the last is the only one that cannot fit.
    for (std::size_t size : {kLimit - 1, kLimit, kLimit + 1}) {
      fs::remove_all(dir_);
      fs::create_directory(dir_);
      if (placement == Placement::kReplace) Make("n", "old");
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &lim);
        auto dir = Open(dir_, O_RDONLY | O_DIRECTORY);
        auto written =
            WriteWholeAt(dir->get(), "n", std::string(size, 'x'), 0600, placement, {".t-", ""});
        // Exit 0 is success, 2 the expected failure at kWrite with EFBIG, and 1 anything else.
        // _exit skips the stdio buffers and exit handlers copied from the parent.
        if (written) _exit(0);
        _exit(written.error().step == WholeWriteError::kWrite && written.error().error == EFBIG
                  ? 2
                  : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      const bool fits = size <= kLimit;
      EXPECT_EQ(WEXITSTATUS(status), fits ? 0 : 2) << size;
      if (fits) {
        EXPECT_EQ(Slurp(Path("n")), std::string(size, 'x')) << size;
      } else if (placement == Placement::kReplace) {
        EXPECT_EQ(Slurp(Path("n")), "old") << size;
      }
      // After a failed kNew the directory is empty, so no temporary file survived. After a failed
      // kReplace only the old "n" remains.
      const bool left = fits || placement == Placement::kReplace;
      EXPECT_EQ(Names(dir_), left ? std::vector<std::string>{"n"} : std::vector<std::string>{})
          << size;
    }
  }
}

// Link targets around the sizes at which the reading room doubles, each read whole.
TEST_F(FileTest, LinkTargetReadsWholeAtEveryLength) {
  // The lengths sit on both sides of 256 and 512.
  for (std::size_t n : {1u, 255u, 256u, 257u, 511u, 512u, 513u, 4095u}) {
    const std::string target(n, 't');
    const std::string link = Path("link" + std::to_string(n));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    auto got = LinkTarget(link);
    ASSERT_TRUE(got) << n;
    EXPECT_EQ(*got, target) << n;
  }
  Make("plain", "x");
  // readlink(2) of something that is not a link fails with EINVAL.
  EXPECT_EQ(LinkTarget(Path("plain")).error().sys_errno, EINVAL);
  EXPECT_EQ(LinkTarget(Path("missing")).error().sys_errno, ENOENT);
}

TEST_F(FileTest, StatusMakeAndRemoveKeepTheErrno) {
  ASSERT_EQ(::symlink("nowhere", Path("dangling").c_str()), 0);
  EXPECT_TRUE(LinkStatus(Path("dangling")));
  // PathStatus follows the link to its missing target, hence ENOENT.
  EXPECT_EQ(PathStatus(Path("dangling")).error().sys_errno, ENOENT);

  ASSERT_TRUE(MakeDirectory(Path("d"), 0700));
  EXPECT_TRUE(S_ISDIR(PathStatus(Path("d"))->st_mode));
  EXPECT_EQ(MakeDirectory(Path("d"), 0700).error().sys_errno, EEXIST);
  Make("f", "x");
  ASSERT_TRUE(RemoveFile(Path("f")));
  EXPECT_EQ(RemoveFile(Path("f")).error().sys_errno, ENOENT);
  EXPECT_EQ(RemoveFile(Path("d")).error().sys_errno, EISDIR);
}

// A current directory longer than the first reading room (and than PATH_MAX, so it
// is made and removed one relative step at a time) is read whole.
TEST_F(FileTest, CurrentDirectoryOfAnyLength) {
  const std::string before = fs::current_path().string();
  const std::string step(200, 'd');
  // canonical() resolves links in the scratch path, so `deep` can match the fully resolved result
  // of CurrentDirectory.
  std::string deep = fs::canonical(dir_).string();
  ASSERT_EQ(::chdir(deep.c_str()), 0);
  int depth = 0;
  // Each step adds 201 characters until the path passes 5000. Every mkdir and chdir is relative,
  // because the full path is too long to name.
  for (; deep.size() < 5000; ++depth) {
    ASSERT_TRUE(MakeDirectory(step, 0700));
    ASSERT_EQ(::chdir(step.c_str()), 0);
    deep += "/" + step;
  }
  // The result is only checked after the directories are removed and the old current directory
  // restored, so a failed read cannot leave the process deep in the tree.
  auto got = CurrentDirectory();
  for (; depth > 0; --depth) {
    ASSERT_EQ(::chdir(".."), 0);
    ASSERT_EQ(::rmdir(step.c_str()), 0);
  }
  ASSERT_EQ(::chdir(before.c_str()), 0);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, deep);
}

TEST(Paths, ParentAndJoin) {
  struct Case {
    const char* path;
    const char* parent;
  };
  const Case cases[] = {
      {"/a/b/config.json", "/a/b"}, {"/config.json", "/"}, {"/a//config.json", "/a"},
      {"config.json", ""},          {"/a/b/", "/a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParentDir(c.path), c.parent) << c.path;
  EXPECT_EQ(JoinPath("/", "q"), "/q");
  EXPECT_EQ(JoinPath("/a", "q"), "/a/q");
  EXPECT_EQ(JoinPath("a/", "q"), "a/q");
  // An empty `dir` stands for the root.
  EXPECT_EQ(JoinPath("", "q"), "/q");
}

TEST(Paths, Clean) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A ".." at the root folds away ("/.." is "/"). A leading ".." of a relative path has nothing to
  // fold into and stays, so "a/../../b" becomes "../b".
  const Case cases[] = {
      {"", "."},     {".", "."},       {"a//b/./c/", "a/b/c"},
      {"/", "/"},    {"/..", "/"},     {"/a/../..", "/"},
      {"a/..", "."}, {"../a", "../a"}, {"a/../../b", "../b"},
      {"//a", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanPath(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace base

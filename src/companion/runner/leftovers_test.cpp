// Leftover response buffers: which "call-" files a run removes, and which it keeps
// because a run may still hold them.
#include "companion/runner/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/process.h"

namespace companion::runner {
namespace {

TEST(BufferCreator, ReadsTheProcessIdOfAName) {
  struct Case {
    std::string name;
    std::optional<pid_t> pid;
  } cases[] = {
      {"call-42-1700000000000000000", 42},
      {"call-1-0", 1},
      {"call-0-5", std::nullopt},
      {"call-42", std::nullopt},
      {"call-42-", std::nullopt},
      {"call--5", std::nullopt},
      {"call-4x-5", std::nullopt},
      {"call-42-5.json", std::nullopt},
      {"call-99999999999999999999-5", std::nullopt},
      {"recall-42-5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(BufferCreator(c.name), c.pid) << c.name;
}

// A process number that nothing uses: a child's, once it has been reaped.
pid_t GonePid() {
  const std::vector<std::string> args{"-c", "exit 0"};
  auto child = base::Spawn("/bin/sh", args, {});
  EXPECT_TRUE(child);
  const pid_t pid = child->pid();
  EXPECT_TRUE(child->Wait());
  return pid;
}

// The parent process stands for a creator that still runs, and this process for one that runs no
// client now, so both count as leftovers only by age or, for self, at once.
TEST(RemoveLeftoverBuffers, RemovesOnlyWhatNoRunHolds) {
  char t[] = "/tmp/tovo-leftovers-XXXXXX";
  const std::string queue = ::mkdtemp(t);
  const std::string gone = std::to_string(GonePid());
  const std::string self = std::to_string(::getpid());
  const std::string live = std::to_string(::getppid());
  const auto now = std::chrono::system_clock::now();
  const time_t now_s =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  enum Kind { kFile, kLocked, kLink, kFifo, kDirectory };
  struct Case {
    std::string name;
    Kind kind;
    // Ages are in whole seconds before `now`; with kLeftoverAge at 60, an age of 61 is removed
    // even for a live creator, while 59 is kept.
    int age_s;  // how long ago it was last written
    bool removed;
  } cases[] = {
      {"call-" + gone + "-1", kFile, 0, true},
      {"call-" + self + "-2", kFile, 0, true},
      {"call-" + live + "-3", kFile, 0, false},
      {"call-" + live + "-4", kFile, 59, false},
      {"call-" + live + "-5", kFile, 61, true},
      {"call-" + gone + "-6", kLocked, 0, false},
      {"call-" + gone + "-7", kLocked, 3600, false},
      {"call-x", kFile, 0, false},
      {"call-y", kFile, 61, true},
      {"other-" + gone + "-8", kFile, 3600, false},
      {gone + ".json", kFile, 3600, false},
      {"call-" + gone + "-9", kLink, 3600, false},
      {"call-" + gone + "-10", kFifo, 3600, false},
      {"call-" + gone + "-11", kDirectory, 3600, false},
  };
  std::vector<int> locks;
  for (const Case& c : cases) {
    const std::string path = queue + "/" + c.name;
    switch (c.kind) {
      case kFile:
      case kLocked:
        std::ofstream(path) << "{}";
        break;
      case kLink:
        std::filesystem::create_symlink(queue + "/target", path);
        std::ofstream(queue + "/target") << "{}";
        break;
      case kFifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
      case kDirectory:
        std::filesystem::create_directory(path);
        break;
    }
    // The separate open keeps the lock for the whole call, so the removal's non-waiting lock
    // attempt fails and even a buffer an hour old from a gone creator stays.
    if (c.kind == kLocked) {
      // Held through an open of its own, as a run in another process holds it.
      locks.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(base::LockExclusive(locks.back(), false));
    }
    // now_s is `now` truncated down, so a file stamped age_s earlier is between age_s and age_s +
    // 1 seconds old; 59 therefore stays under the 60-second bound. AT_SYMLINK_NOFOLLOW stamps the
    // link itself, not its target.
    const timespec when[2] = {{now_s - c.age_s, 0}, {now_s - c.age_s, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << c.name;
  }
  RemoveLeftoverBuffers(queue, now);
  for (const Case& c : cases) {
    // symlink_status looks at the name itself, so a link that was kept counts as present whatever
    // its target does.
    EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(queue + "/" + c.name)),
              c.removed)
        << c.name;
  }
  // The link was never followed, so its target survives; the FIFO and the directory are kept
  // because only regular files are judged.
  EXPECT_TRUE(std::filesystem::exists(queue + "/target"));
  // Locks close only after the check, so they were held during the removal.
  for (int fd : locks) ::close(fd);
  std::filesystem::remove_all(queue);
}

}  // namespace
}  // namespace companion::runner

// The guarded writes on a temporary home: what `Add` plans, and the write phase's
// backups, modes and undo.
#include "companion/install/writes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace companion::install {
namespace {

namespace fs = std::filesystem;

// A fixture with a fresh directory from mkdtemp, canonicalised so that paths built from home cross
// no symbolic link, such as a linked /tmp, that the guarded writes would refuse. The destructor
// removes the directory and everything inside it.
class Writes : public ::testing::Test {
 protected:
  Writes() {
    char tmpl[] = "/tmp/tovo-writes-XXXXXX";
    home = fs::canonical(::mkdtemp(tmpl)).string();
  }
  ~Writes() override { fs::remove_all(home); }

  // Writes through the standard library, bypassing the guarded writes, to set up files or to act
  // as another process changing a destination. Parent directories are created first.
  void Put(const std::string& name, const std::string& bytes) {
    fs::create_directories(fs::path(home + "/" + name).parent_path());
    std::ofstream(home + "/" + name, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) {
    std::ifstream in(home + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The permission bits of the entry itself, since lstat does not follow a link, or -1 when the
  // entry is missing.
  int Mode(const std::string& name) {
    struct stat st;
    return ::lstat((home + "/" + name).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777)
                                                          : -1;
  }

  std::string home;
};

// Each case starts from an empty plan and asks for content x. Identical bytes are never planned,
// even with replace. Keep skips a differing file. Only replace plans over a differing file,
// recording the old bytes as previous.
TEST_F(Writes, AddPlansByFlags) {
  Put("same", "x");
  Put("other", "old");
  struct Case {
    const char* name;
    AddFlags flags;
    bool planned;
    const char* error;  // "" when it succeeds
  };
  const Case cases[] = {
      {"absent", {}, true, ""},
      {"same", {}, false, ""},
      {"same", {.replace = true}, false, ""},
      {"other", {.keep = true}, false, ""},
      {"other", {.replace = true}, true, ""},
      {"other", {}, false, "existing file conflicts; left unchanged: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plan plan;
    const std::string path = home + "/" + c.name;
    auto st = Add(plan, path, "x", c.flags);
    // The conflict message ends with the destination's path, so the expected text is the case's
    // prefix followed by the path.
    EXPECT_EQ(st ? "" : st.error().text, std::string(*c.error ? c.error + path : ""));
    ASSERT_EQ(plan.size(), c.planned ? 1u : 0u);
    if (c.planned) {
      EXPECT_EQ(plan[0].path, path);
      EXPECT_EQ(plan[0].content, "x");
      EXPECT_EQ(plan[0].previous,
                std::string(c.name) == "other" ? std::optional<std::string>("old") : std::nullopt);
    }
  }
}

// Four changes, two of them over existing files at positions 1 and 3. Only those two get backups,
// named 1 and 3, in a single run directory. The created directory gets 0700, files get 0600, or
// 0700 when executable, and d's 0644 becomes 0600.
TEST_F(Writes, BackupsAreNamedByPlanPosition) {
  Put("b", "old b");
  Put("d", "old d");
  ::chmod((home + "/d").c_str(), 0644);
  Plan plan;
  for (const char* name : {"new/a", "b", "new/c", "d"}) {
    ASSERT_TRUE(Add(plan, home + "/" + name, std::string("new ") + name, {.replace = true}));
  }
  plan[2].executable = true;
  ASSERT_TRUE(WritePlan(plan, home));
  EXPECT_EQ(Get("new/a"), "new new/a");
  EXPECT_EQ(Get("d"), "new d");
  EXPECT_EQ(Mode("new"), 0700);
  EXPECT_EQ(Mode("new/a"), 0600);
  EXPECT_EQ(Mode("new/c"), 0700);
  EXPECT_EQ(Mode("d"), 0600);
  const fs::path backups = home + "/.config/tovo-agent/backups";
  std::vector<fs::path> runs(fs::directory_iterator(backups), fs::directory_iterator{});
  ASSERT_EQ(runs.size(), 1u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(runs[0])) names.push_back(e.path().filename());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(Get(fs::relative(runs[0] / "3", home)), "old d");

  // Nothing left to plan: no second backup directory.
  Plan again;
  for (const char* name : {"new/a", "b", "new/c", "d"}) {
    ASSERT_TRUE(Add(again, home + "/" + name, std::string("new ") + name, {}));
  }
  EXPECT_TRUE(again.empty());
  ASSERT_TRUE(WritePlan(again, home));
  EXPECT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator{}), 1);
}

// Writes one, then kept, backed up as 1, then fails on the third change. The undo runs last first:
// it restores kept's old bytes, then removes one, leaving the home as it was apart from the
// backup.
TEST_F(Writes, FailedWriteUndoesTheEarlierOnesLastFirst) {
  Put("kept", "old");
  ::chmod((home + "/kept").c_str(), 0644);
  Plan plan;
  // The third change needs "one" as a directory, which the first makes a file.
  ASSERT_TRUE(Add(plan, home + "/one", "1", {}));
  ASSERT_TRUE(Add(plan, home + "/kept", "2", {.replace = true}));
  ASSERT_TRUE(Add(plan, home + "/one/three", "3", {}));
  auto st = WritePlan(plan, home);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text, "cannot create installation directory");
  EXPECT_FALSE(fs::exists(home + "/one"));
  EXPECT_EQ(Get("kept"), "old");
  // The undo rewrites kept through Atomic, which applies 0600, so its original 0644 is not
  // restored.
  EXPECT_EQ(Mode("kept"), 0600);
}

// A file appears at a after planning recorded it as absent. The recheck before any write fails the
// whole plan, so b is never created and a keeps the foreign bytes.
TEST_F(Writes, RecheckRefusesAChangedDestination) {
  Plan plan;
  ASSERT_TRUE(Add(plan, home + "/a", "new", {.replace = true}));
  ASSERT_TRUE(Add(plan, home + "/b", "new", {}));
  Put("a", "appeared");
  auto st = WritePlan(plan, home);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text, "configuration changed during installation; retry");
  EXPECT_FALSE(fs::exists(home + "/b"));
  EXPECT_EQ(Get("a"), "appeared");
}

// SafePath reports the first link met from the full path upward. A dangling link counts as a link,
// and a missing tail below real directories is allowed.
TEST_F(Writes, SafePathNamesTheLinkFound) {
  fs::create_directories(home + "/real/sub");
  fs::create_directory_symlink(home + "/real", home + "/link");
  fs::create_symlink(home + "/nowhere", home + "/real/sub/dangling");
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {home + "/real/sub/file", ""},
      {home + "/missing/a/b", ""},
      {home + "/link", "refusing symlink destination: " + home + "/link"},
      {home + "/link/sub/x", "refusing symlink destination: " + home + "/link"},
      {home + "/real/sub/dangling", "refusing symlink destination: " + home + "/real/sub/dangling"},
      {home + "/real/sub/dangling/x",
       "refusing symlink destination: " + home + "/real/sub/dangling"},
  };
  for (const Case& c : cases) {
    auto st = SafePath(c.path);
    EXPECT_EQ(st ? "" : st.error().text, c.error) << c.path;
  }
  // Dir refuses to create a directory through the link, so nothing appears in the directory that
  // the link points to.
  auto dir = Dir(home + "/link/new");
  ASSERT_FALSE(dir);
  EXPECT_FALSE(fs::exists(home + "/real/new"));
}

}  // namespace
}  // namespace companion::install

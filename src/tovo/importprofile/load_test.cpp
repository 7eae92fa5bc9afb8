/*
 * Exercises loading a pack directory from disk. Each test builds a fresh temporary pack, usually a
 * copy of the shipped one holding ten files. It then adds files, links, a FIFO or oversized
 * content and checks what LoadDirectory or ReadPackFiles returns. The fault cases depend on walk
 * order: only the first fault met is reported, so later entries are placed where they would fail
 * differently if they were reached.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tovo/importprofile/internal.h"
#include "tovo/importprofile/pack.h"

namespace tovo::importprofile {
namespace {

namespace fs = std::filesystem;

const std::string kShipped = std::string(TOVO_SOURCE_DIR) + "/packs/lorekeep-lessons";

class LoadDirectoryTest : public ::testing::Test {
 public:
  LoadDirectoryTest() {
    char tmpl[] = "/tmp/tovo-pack-XXXXXX";
    // mkdtemp fills in the X's of the buffer and creates that directory. pack_ is created later,
    // either by Write or by the fault loop.
    root_ = ::mkdtemp(tmpl);
    pack_ = root_ + "/pack";
  }
  // remove_all also removes the links and FIFOs that the cases leave behind.
  ~LoadDirectoryTest() override { fs::remove_all(root_); }

  void Write(const std::string& relative, const std::string& bytes) {
    fs::path p = fs::path(pack_) / relative;
    fs::create_directories(p.parent_path());
    // The ofstream is a temporary, so the file is written and closed by the end of this statement.
    std::ofstream(p, std::ios::binary) << bytes;
  }

  // A copy of the shipped pack, which passes against the built-in manifest hash.
  void CopyShipped() {
    // Reads the shipped pack through the same limited reader the loader uses.
    auto files = internal::ReadPackFiles(kShipped);
    ASSERT_TRUE(files) << files.error().text;
    for (const auto& [path, bytes] : *files) Write(path, bytes);
  }

  std::string root_;
  std::string pack_;
};

TEST_F(LoadDirectoryTest, ReadsEveryFileHiddenAndUnlistedOnes) {
  CopyShipped();
  Write(".notes", "kept");
  Write("extra/.cache/x", "");
  // A file of exactly kMaxFileBytes is accepted; one byte more fails, as the fault cases show.
  Write("exactly-1-MiB", std::string(kMaxFileBytes, 'x'));
  auto pack = LoadDirectory(pack_);
  ASSERT_TRUE(pack) << pack.error().text;
  // The ten shipped files plus the three added here. Hidden and unlisted files still become
  // artifacts.
  EXPECT_EQ(pack->artifacts.size(), 13u);
  EXPECT_EQ(pack->artifacts.at(".notes"), "kept");
  EXPECT_EQ(pack->artifacts.at("extra/.cache/x"), "");
  EXPECT_EQ(pack->artifacts.at("exactly-1-MiB").size(), kMaxFileBytes);
}

TEST_F(LoadDirectoryTest, TakesExactly256Files) {
  CopyShipped();
  // 246 added plus ten shipped makes 256, which is kMaxFiles. This passes because the reader fails
  // only when a file arrives with that many already held.
  for (int i = 0; i < 246; ++i) Write("x/" + std::to_string(1000 + i), "");
  auto pack = LoadDirectory(pack_);
  ASSERT_TRUE(pack) << pack.error().text;
  EXPECT_EQ(pack->artifacts.size(), 256u);
}

TEST_F(LoadDirectoryTest, ALinkInAParentOfThePathIsNotExamined) {
  CopyShipped();
  fs::create_directory_symlink(pack_, root_ + "/link");
  // The trailing "/." makes the walk start inside the linked directory, so the link is only a
  // parent of the path and is not reported.
  auto pack = LoadDirectory(root_ + "/link/.");
  EXPECT_TRUE(pack) << pack.error().text;
}

TEST_F(LoadDirectoryTest, ARegularFileIsTheSinglePackFileDot) {
  Write("manifest.json", "{}");
  auto files = internal::ReadPackFiles(pack_ + "/manifest.json");
  ASSERT_TRUE(files) << files.error().text;
  // A regular file yields one entry keyed ".". DecodePack then rejects it because no key is
  // manifest.json.
  EXPECT_EQ(*files, (PackFiles{{".", "{}"}}));
  auto pack = LoadDirectory(pack_ + "/manifest.json");
  ASSERT_FALSE(pack);
  EXPECT_EQ(pack.error().text, "manifest.json missing");
}

// Each directory is valid but for one fault; the walk stops at the first fault in
// its order (names in byte order, a subdirectory's entries right after it), so an
// entry placed after the fault would fail differently if it were reached.
TEST_F(LoadDirectoryTest, RefusesEachFaultWithItsMessage) {
  struct Case {
    std::string name;
    std::function<void(LoadDirectoryTest&)> build;
    std::string message;
    // Name under root_ that is handed to LoadDirectory; it defaults to the pack directory.
    std::string path = "pack";
  } cases[] = {
      {"the path a link",
       [](LoadDirectoryTest& t) {
         t.CopyShipped();
         fs::create_directory_symlink(t.pack_, t.root_ + "/link");
       },
       "pack symlinks are unsupported", "link"},
      {"a link inside",
       [](LoadDirectoryTest& t) {
         t.CopyShipped();
         // A link to a real file inside the pack is refused just like a dangling one.
         fs::create_symlink("../manifest.json", t.pack_ + "/recipes/m.json");
       },
       "pack symlinks are unsupported"},
      {"a dangling link",
       [](LoadDirectoryTest& t) {
         t.CopyShipped();
         fs::create_symlink("nowhere", t.pack_ + "/zz");
       },
       "pack symlinks are unsupported"},
      {"a file over 1 MiB before a link",
       [](LoadDirectoryTest& t) {
         t.CopyShipped();
         // The directory "a" sorts before "a.b" and its entries follow it at once, so a/z is read
         // and fails before the link is met.
         t.Write("a/z", std::string(kMaxFileBytes + 1, 'x'));
         fs::create_symlink("nowhere", t.pack_ + "/a.b");
       },
       "pack file exceeds limit"},
      {"a link before a file over 1 MiB",
       [](LoadDirectoryTest& t) {
         t.CopyShipped();
         // Uppercase 'B' sorts before 'a' in byte order, so the link is met before the oversized
         // file.
         fs::create_symlink("nowhere", t.pack_ + "/B");
         t.Write("a", std::string(kMaxFileBytes + 1, 'x'));
       },
       "pack symlinks are unsupported"},
      {"257 files, a link after them",
       [](LoadDirectoryTest& t) {
         t.CopyShipped();
         // 247 added plus ten shipped makes 257, and the 257th file fails before the link zz,
         // which sorts after x, is reached.
         for (int i = 0; i < 247; ++i) t.Write("x/" + std::to_string(1000 + i), "");
         fs::create_symlink("nowhere", t.pack_ + "/zz");
       },
       "pack exceeds limits"},
      {"over 16 MiB in all, a link after",
       [](LoadDirectoryTest& t) {
         t.CopyShipped();
         for (int i = 0; i < 16; ++i) {
           // Sixteen full-size files alone reach 16 MiB, so the shipped files push the total over
           // the limit.
           t.Write("big/" + std::to_string(i), std::string(kMaxFileBytes, 'x'));
         }
         fs::create_symlink("nowhere", t.pack_ + "/zz");
       },
       "pack exceeds limits"},
      {"a FIFO",
       [](LoadDirectoryTest& t) {
         t.CopyShipped();
         // A named pipe is neither a regular file, a directory nor a link, so the walk reports it
         // by path.
         ASSERT_EQ(::mkfifo((t.pack_ + "/recipes/fifo").c_str(), 0644), 0);
       },
       "unsupported pack file type: recipes/fifo"},
      {"a backslash in a name",
       [](LoadDirectoryTest& t) {
         t.CopyShipped();
         // The backslash passes the walk; it is CheckFiles in DecodePack that rejects it by name.
         t.Write("a\\b", "");
       },
       "invalid pack artifact path/size: a\\b"},
      {"no manifest", [](LoadDirectoryTest& t) { t.Write("notes.txt", ""); },
       "manifest.json missing"},
      {"a manifest one byte off",
       [](LoadDirectoryTest& t) {
         t.CopyShipped();
         auto files = internal::ReadPackFiles(kShipped);
         std::string manifest = files->at("manifest.json");
         // Changing the last byte changes the manifest's digest, so the hash check fails before
         // the manifest is parsed.
         manifest.back() = ' ';
         t.Write("manifest.json", manifest);
       },
       "manifest source hash mismatch"},
      {"no such directory", [](LoadDirectoryTest&) {}, "", "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so each starts from an empty pack directory with no link left
    // over.
    fs::remove_all(pack_);
    fs::remove(root_ + "/link");
    fs::create_directory(pack_);
    c.build(*this);
    std::string path = root_ + "/" + c.path;
    auto pack = LoadDirectory(path);
    ASSERT_FALSE(pack);
    EXPECT_EQ(pack.error().text,
              c.message.empty() ? "lstat " + path + ": no such file or directory" : c.message);
  }
}

}  // namespace
}  // namespace tovo::importprofile

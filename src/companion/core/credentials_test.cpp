/*
 * Exercises Credentials against a scratch directory, where the config.json path serves only to
 * locate production.env. The cases cover the accepted line forms, every refusal message, the
 * overlay of environment values and its refusal rule, and the file's privacy and path checks. Each
 * case rewrites the file and compares either the full pair list or the message.
 */
#include "companion/core/credentials.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/tokens.h"
#include "support/scratch_dir.h"

namespace companion::core {
namespace {

namespace fs = std::filesystem;
using Vars = std::map<std::string, std::string, std::less<>>;

// The prefix alone passes ValidFileToken, so it serves as the shortest accepted file token.
const std::string kPre(base::kMemberTokenPrefix);

class CredentialsTest : public testing_support::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    config_ = dir_ + "/config.json";
  }

  void WriteEnv(const std::string& text, mode_t mode = 0600) {
    const std::string p = dir_ + "/production.env";
    // Opening the stream truncates any earlier content, and chmod then sets the mode whatever the
    // file had before.
    std::ofstream(p, std::ios::binary) << text;
    chmod(p.c_str(), mode);
  }
  base::Result<Pairs> Read(const Vars& vars = {}) { return Credentials(config_, TableEnv(vars)); }

  std::string config_;
};

TEST_F(CredentialsTest, FileLines) {
  struct Case {
    std::string file;
    Pairs pairs;
  };
  // An empty file, or one holding only comments and blank lines, gives no pairs. Values are
  // trimmed at the ends but not inside, and a URL keeps its query because the URL form is not
  // checked here.
  const Case cases[] = {
      {"", {}},
      {"# comment\n\n   \n   # indented comment\n\t\n", {}},
      {"TOVO_URL=https://a.example\n", {{"TOVO_URL", "https://a.example"}}},
      {"TOVO_URL=  https://a.example  ", {{"TOVO_URL", "https://a.example"}}},
      {"TOVO_URL=https://a.example/?a=b", {{"TOVO_URL", "https://a.example/?a=b"}}},
      {"TOVO_URL=\r\nTOVO_TOKEN=\r\n", {{"TOVO_TOKEN", ""}, {"TOVO_URL", ""}}},
      {"\xc2\xa0TOVO_URL=x\xe3\x80\x80\n", {{"TOVO_URL", "x"}}},
      // VT, FF, U+0085, U+2028 and U+205F are white space; U+200B and U+180E are not.
      {"\x0b\x0cTOVO_TOKEN=\xc2\x85\nTOVO_URL=x\xe2\x80\xa8\xe2\x81\x9f",
       {{"TOVO_TOKEN", ""}, {"TOVO_URL", "x"}}},
      {"TOVO_URL=a\xe2\x80\x8b"
       "b\xe1\xa0\x8e",
       {{"TOVO_URL",
         "a\xe2\x80\x8b"
         "b\xe1\xa0\x8e"}}},
      {"TOVO_URL=u\nTOVO_TOKEN=" + kPre + "\n", {{"TOVO_TOKEN", kPre}, {"TOVO_URL", "u"}}},
      {"TOVO_TOKEN=" + kPre + std::string(253, 'a'),
       {{"TOVO_TOKEN", kPre + std::string(253, 'a')}}},
      {"TOVO_TOKEN=" + kPre + "Az09_-", {{"TOVO_TOKEN", kPre + "Az09_-"}}},
  };
  // ASSERT stops at the first refused case, since the comparison after it would read a missing
  // value.
  for (const auto& c : cases) {
    WriteEnv(c.file);
    auto got = Read();
    ASSERT_TRUE(got) << c.file << ": " << got.error().text;
    EXPECT_EQ(*got, c.pairs) << c.file;
  }
}

TEST_F(CredentialsTest, FileRefusals) {
  const char* kLiteral = "credential values must be literal, unquoted and contain no whitespace";
  const char* kKey = "unknown or duplicate credential key";
  const char* kToken = "invalid Tovo token format";
  struct Case {
    std::string file;
    const char* message;
  };
  // The first two rows show that a line without = is refused before any later line is read. The
  // key rows show that the key must match exactly, with no trailing space, leading word or change
  // of case, and only once.
  const Case cases[] = {
      {"TOVO_URL", "credential file requires literal KEY=value lines"},
      {"bogus\nTOVO_URL=\"x\"", "credential file requires literal KEY=value lines"},
      {"TOVO_URL =x", kKey},
      {"export TOVO_TOKEN=" + kPre, kKey},
      {"tovo_url=x", kKey},
      {"TOVO_OTHER=x", kKey},
      {"TOVO_TOKEN=\nTOVO_TOKEN=" + kPre, kKey},
      {"TOVO_URL=\"x\"", kLiteral},
      {"TOVO_URL='x'", kLiteral},
      {"TOVO_URL=$HOME", kLiteral},
      {"TOVO_URL=x;", kLiteral},
      {"TOVO_URL=a\\b", kLiteral},
      {"TOVO_URL=`x`", kLiteral},
      {"TOVO_URL=a b", kLiteral},
      {"TOVO_URL=a\rb\n", kLiteral},
      {"TOVO_URL=a\xc2\xa0"
       "b",
       kLiteral},
      {"TOVO_URL=a\xc2\x85"
       "b",
       kLiteral},
      {"TOVO_URL=a\x0b"
       "b",
       kLiteral},
      {"TOVO_TOKEN=" + kPre + std::string(254, 'a'), kToken},
      {"TOVO_TOKEN=" + kPre + "a.b", kToken},
      {"TOVO_TOKEN=" + kPre + "a+b", kToken},
      {"TOVO_TOKEN=zz-notmember", kToken},
      {"TOVO_TOKEN=" + kPre.substr(0, 2), kToken},
      {"TOVO_URL=\xff", "invalid credential file"},
  };
  for (const auto& c : cases) {
    WriteEnv(c.file);
    auto got = Read();
    ASSERT_FALSE(got) << c.file;
    EXPECT_EQ(got.error().text, c.message) << c.file;
  }
}

TEST_F(CredentialsTest, EnvironmentOverrides) {
  const std::string token = kPre + "member";
  struct Case {
    std::string file;  // "-" for no file
    Vars env;
    std::optional<Pairs> pairs;  // nullopt: the override refusal
  };
  // A file token with its own URL refuses a different environment URL unless the environment also
  // sets a token, even an empty one. The same URL, an empty URL, an empty file token or a file
  // with only a URL lets the override through.
  const Case cases[] = {
      {"-", {}, Pairs{}},
      {"-",
       {{"TOVO_URL", "https://e"}, {"TOVO_TOKEN", "owner-token"}},
       Pairs{{"TOVO_TOKEN", "owner-token"}, {"TOVO_URL", "https://e"}}},
      {"-", {{"TOVO_TOKEN", ""}}, Pairs{{"TOVO_TOKEN", ""}}},
      {"TOVO_TOKEN=" + token + "\nTOVO_URL=https://a", {{"TOVO_URL", "https://b"}}, std::nullopt},
      {"TOVO_TOKEN=" + token, {{"TOVO_URL", "https://b"}}, std::nullopt},
      {"TOVO_TOKEN=" + token + "\nTOVO_URL=https://a",
       {{"TOVO_URL", "https://a"}},
       Pairs{{"TOVO_TOKEN", token}, {"TOVO_URL", "https://a"}}},
      {"TOVO_TOKEN=" + token + "\nTOVO_URL=https://a",
       {{"TOVO_URL", ""}},
       Pairs{{"TOVO_TOKEN", token}, {"TOVO_URL", ""}}},
      {"TOVO_TOKEN=" + token + "\nTOVO_URL=https://a",
       {{"TOVO_URL", "https://b"}, {"TOVO_TOKEN", ""}},
       Pairs{{"TOVO_TOKEN", ""}, {"TOVO_URL", "https://b"}}},
      {"TOVO_TOKEN=\nTOVO_URL=https://a",
       {{"TOVO_URL", "https://b"}},
       Pairs{{"TOVO_TOKEN", ""}, {"TOVO_URL", "https://b"}}},
      {"TOVO_URL=https://a", {{"TOVO_URL", "https://b"}}, Pairs{{"TOVO_URL", "https://b"}}},
      // Values that are not UTF-8 count as unset.
      {"TOVO_TOKEN=" + token + "\nTOVO_URL=https://a",
       {{"TOVO_URL", "https://\xff"}},
       Pairs{{"TOVO_TOKEN", token}, {"TOVO_URL", "https://a"}}},
      {"TOVO_TOKEN=" + token + "\nTOVO_URL=https://a",
       {{"TOVO_URL", "https://b"}, {"TOVO_TOKEN", "\xff"}},
       std::nullopt},
      // Environment values are taken as they are, unchecked.
      {"-", {{"TOVO_URL", " spaced $x "}}, Pairs{{"TOVO_URL", " spaced $x "}}},
  };
  for (const auto& c : cases) {
    // The file is removed each round, so the "-" cases run with no file at all.
    fs::remove(dir_ + "/production.env");
    if (c.file != "-") WriteEnv(c.file);
    auto got = Read(c.env);
    if (c.pairs) {
      ASSERT_TRUE(got) << c.file << ": " << got.error().text;
      EXPECT_EQ(*got, *c.pairs) << c.file;
    } else {
      ASSERT_FALSE(got) << c.file;
      EXPECT_EQ(got.error().text, "registry override requires an explicit token override");
    }
  }
}

TEST_F(CredentialsTest, TheFileMustBePrivate) {
  // Mode 0644 is refused by the shared private-file read, with the same message as for
  // config.json.
  WriteEnv("TOVO_URL=x", 0644);
  auto got = Read();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "local configuration and candidates must be private (chmod 600)");

  fs::remove(dir_ + "/production.env");
  std::ofstream(dir_ + "/real.env") << "TOVO_URL=x";
  chmod((dir_ + "/real.env").c_str(), 0600);
  // A symbolic link is refused even when its target is a private regular file. A dangling link
  // gets the same message instead of counting as absent, because the link itself exists.
  fs::create_symlink(dir_ + "/real.env", dir_ + "/production.env");
  got = Read();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "expected bounded regular file");

  fs::remove(dir_ + "/production.env");
  fs::create_symlink(dir_ + "/nowhere", dir_ + "/production.env");
  got = Read();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "expected bounded regular file");
}

TEST_F(CredentialsTest, PathFaults) {
  // A parent that is a file: the status fails for a reason other than absence.
  std::ofstream(dir_ + "/plain") << "x";
  auto got = Credentials(dir_ + "/plain/config.json", TableEnv({}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "credential file unavailable");

  // A bare file name has no parent directory to search.
  got = Credentials("config.json", TableEnv({}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "invalid config path");
}

TEST(Token, FileForm) {
  EXPECT_TRUE(ValidFileToken(kPre));
  // This case and the next bracket the upper length bound of ValidFileToken.
  EXPECT_TRUE(ValidFileToken(kPre + std::string(253, 'Z')));
  EXPECT_FALSE(ValidFileToken(kPre + std::string(254, 'Z')));
  EXPECT_FALSE(ValidFileToken(""));
  // A token with bytes outside ASCII is refused.
  EXPECT_FALSE(ValidFileToken(kPre + "\xc3\xa9"));
}

}  // namespace
}  // namespace companion::core

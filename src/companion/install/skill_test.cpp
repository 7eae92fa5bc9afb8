/*
 * Checks SkillText three ways. Its full bytes for one path must equal a reference file in the test
 * data. The front matter's end and each section heading must occur once and in order, with the
 * size between 10,000 and 11,500 bytes. And a path, whether with spaces, non-ASCII characters or
 * empty, must fill exactly one spot.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "companion/install/hosts.h"

namespace companion::install {
namespace {

namespace fs = std::filesystem;

// Reads in binary mode so that line endings are compared byte for byte. A missing file yields an
// empty string, and the comparison then fails.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Pinned as written: tests/data/skill/SKILL.md holds the text for this path.
TEST(SkillText, Bytes) {
  EXPECT_EQ(SkillText("/home/u/.local/bin/tovo-agent"),
            ReadFile(fs::path(TOVO_TESTDATA_DIR) / "skill" / "SKILL.md"));
}

TEST(SkillText, PartsInOrder) {
  const std::string text = SkillText("/p");
  EXPECT_TRUE(text.starts_with("---\nname: tl\ndescription: >\n")) << text.substr(0, 40);
  const std::vector<std::string> parts = {
      "\n---\n",
      "\n## Invocation order\n",
      "\n## Default answer length\n",
      "\n## Finding a solution\n",
      "\n## Search and inspection requests\n",
      "\n## Contributions and mode changes\n",
      "\n## Local extraction and anonymity\n",
      "\n## Hook mode\n",
      "\n## Installed client\n",
  };
  std::size_t at = 0;
  for (const std::string& part : parts) {
    const std::size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << part;
    // A second match after the first would mean a duplicated heading, so each part must occur
    // once.
    EXPECT_EQ(text.find(part, found + 1), std::string::npos) << part;
    at = found + part.size();
  }
  EXPECT_TRUE(text.ends_with("\n"));
  EXPECT_GE(text.size(), 10'000u);
  EXPECT_LE(text.size(), 11'500u);
}

// The one placeholder takes the path exactly as given, in backticks.
TEST(SkillText, OnePlaceholder) {
  for (const std::string path : {"/home/u/.local/bin/tovo-agent", "/a b/ü/tovo-agent", ""}) {
    const std::string text = SkillText(path);
    const std::string fenced = "`" + path + "`";
    const std::size_t at = text.find(fenced, text.find("## Installed client"));
    ASSERT_NE(at, std::string::npos) << path;
    EXPECT_EQ(text.size(), SkillText("").size() + path.size());
    EXPECT_EQ(text.substr(0, at) + "``" + text.substr(at + fenced.size()), SkillText(""));
  }
  EXPECT_EQ(SkillText("x").find("{{"), std::string::npos);
}

}  // namespace
}  // namespace companion::install

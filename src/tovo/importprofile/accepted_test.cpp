#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tovo/importprofile/pack.h"

namespace tovo::importprofile {
namespace {

const std::string kPackDir = std::string(TOVO_SOURCE_DIR) + "/packs/lorekeep-lessons";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AcceptedPackTest, TheShippedManifestHasTheBuiltInDigest) {
  std::string manifest = Slurp(kPackDir + "/manifest.json");
  ASSERT_FALSE(manifest.empty());
  EXPECT_EQ(Digest(manifest), kAcceptedManifestHash);
}

TEST(AcceptedPackTest, TheShippedPackLoads) {
  auto pack = LoadDirectory(kPackDir);
  ASSERT_TRUE(pack) << pack.error().text;
  EXPECT_EQ(pack->profile, "reference_import/lorekeep-lessons-v1");
  EXPECT_EQ(pack->manifest_hash, kAcceptedManifestHash);
  EXPECT_EQ(pack->source_digest, pack->manifest.recipes_digest);
  ASSERT_EQ(pack->recipes.size(), 6u);
  EXPECT_EQ(pack->findings.size(), 3u);
  EXPECT_EQ(pack->manifest.entrypoints.size(), 2u);
  // The manifest, six recipes and three findings; nothing else lies in the pack.
  EXPECT_EQ(pack->artifacts.size(), 10u);
  // The first recipe's source has a text version, which the mapping keeps as the
  // version the source applies to.
  const Recipe& jitter = pack->recipes[0];
  EXPECT_EQ(jitter.mappings,
            std::vector<std::string>{"docs/0/version retained as source applicability; no "
                                     "checked_version inferred"});
  const auto& doc = jitter.content.at("docs").as_array()[0].as_object();
  EXPECT_EQ(doc.at("applicable_version"), base::json::Value("3.12"));
  EXPECT_EQ(doc.at("version"), base::json::Value("3.12"));
  EXPECT_TRUE(doc.at("id").as_string().starts_with("doc-"));
  for (const Finding& f : pack->findings) {
    EXPECT_TRUE(f.imported);
    EXPECT_FALSE(f.independently_verified);
  }
}

}  // namespace
}  // namespace tovo::importprofile

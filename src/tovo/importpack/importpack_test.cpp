#include "tovo/importpack/importpack.h"

#include <gtest/gtest.h>

namespace tovo::importpack {
namespace {

namespace json = base::json;

TEST(ImportRecordsTest, TheRequestCarriesFileBytesAsBase64) {
  Request request;
  // The first content is the two bytes NUL and 0xff, which need one '=' pad in base64. The second
  // content is empty and encodes as "".
  request.files = {{"a/<b>", {std::string("\0\xff", 2)}}, {".empty", {""}}};
  request.manifest_hash = std::string(64, 'f');
  request.commit = true;
  EXPECT_EQ(json::ToJson(request, json::Escape::Print, json::Layout::Compact),
            R"({"files":[{"path":"a/\u003cb\u003e","content":"AP8="},)"
            R"({"path":".empty","content":""}],"manifest_hash":")" +
                std::string(64, 'f') + R"(","commit":true,"publish":false})");
  Request back;
  ASSERT_TRUE(json::Decode(
      *json::Read(json::ToJson(request, json::Escape::Print, json::Layout::Compact)), back));
  EXPECT_EQ(back.files[0].content.data, std::string("\0\xff", 2));
  EXPECT_EQ(back.files[1].content.data, "");
}

TEST(ImportRecordsTest, AReportDecodesOnlyWhenItsValuesFitTheMembers) {
  struct Case {
    std::string data;
    bool fits;
  } cases[] = {
      {R"({"complete":true,"recipe_count":3,"other":"x"})", true},
      {R"({"complete":"yes"})", false},
      {R"({"recipe_count":1.5})", false},
      {R"({"recipe_count":99999999999999999999})", false},
      {R"({"items":[{"mappings":["a",1]}]})", false},
      {R"({"closures":{}})", false},
      {R"({"items":null,"closures":null,"complete":null})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    Report report;
    EXPECT_EQ(json::Decode(*json::Read(c.data), report), c.fits);
  }
}

TEST(ImportRecordsTest, FileContentMustBeStandardBase64) {
  File file;
  // Unpadded text is refused, and so is the URL-safe alphabet with '-' and '_'. Only the padded
  // standard form passes.
  EXPECT_FALSE(json::Decode(*json::Read(R"({"content":"AP8"})"), file));
  EXPECT_FALSE(json::Decode(*json::Read(R"({"content":"AP-_"})"), file));
  EXPECT_FALSE(json::Decode(*json::Read(R"({"content":7})"), file));
  EXPECT_TRUE(json::Decode(*json::Read(R"({"content":"AP8="})"), file));
  EXPECT_EQ(file.content.data, std::string("\0\xff", 2));
}

}  // namespace
}  // namespace tovo::importpack

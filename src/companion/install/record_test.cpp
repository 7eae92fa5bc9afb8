/*
 * Pins the installation record's exact pretty-printed text, and checks ownership detection on
 * absent, owned, foreign, wrongly typed and unparsable inputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "companion/install/hosts.h"

namespace companion::install {
namespace {

// The record ends at the closing brace: Pretty adds no final line feed.
TEST(InstallationRecord, PrettyJsonWithoutFinalLineFeed) {
  EXPECT_EQ(InstallationRecord(),
            "{\n  \"installer\": \"tovo-agent\",\n  \"version\": \"0.1.0\"\n}");
}

TEST(RecordOwned, ByTheInstallerMember) {
  struct Case {
    std::optional<std::string> existing;
    bool owned;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {InstallationRecord(), true},
      {R"({"installer":"tovo-agent"})", true},
      {R"({"version":"9","installer":"tovo-agent","x":[]})", true},
      {" {\"installer\" : \"tovo-\\u0061gent\"}\n", true},
      {R"({"installer":"other","version":"0.1.0"})", false},
      {R"({"installer":"Tovo-Agent"})", false},
      {R"({"installer":"tovo-agent "})", false},
      {R"({"installer":["tovo-agent"]})", false},
      {R"({"installer":null})", false},
      {R"({"version":"0.1.0"})", false},
      {R"(["installer","tovo-agent"])", false},
      {R"("tovo-agent")", false},
      {"{}", false},
  };
  for (const Case& c : cases) {
    auto r = RecordOwned(c.existing);
    ASSERT_TRUE(r.has_value()) << c.existing.value_or("(absent)");
    EXPECT_EQ(*r, c.owned) << c.existing.value_or("(absent)");
  }
}

// Empty text, a bare word, an unclosed object and two documents in a row all fail to parse, with
// the same invalid JSON message.
TEST(RecordOwned, InvalidJson) {
  for (const std::string existing : {"", "installed", "{\"installer\":\"tovo-agent\"", "{} {}"}) {
    auto r = RecordOwned(existing);
    ASSERT_FALSE(r.has_value()) << existing;
    EXPECT_EQ(r.error().text, "invalid JSON");
  }
}

}  // namespace
}  // namespace companion::install

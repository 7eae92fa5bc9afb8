/*
 * Table tests for two name rules of hook mode: which queue entries count as candidates, and the
 * prefix of the temporary file that replaces the configuration.
 */
#include "companion/hook/hook.h"

#include <gtest/gtest.h>

#include "companion/hook/mode.h"

namespace companion::hook {
namespace {

// The dot must not open the name: "..json" passes because its last dot sits at index 1, while
// ".json" fails with its only dot at 0; the extension must match "json" exactly and
// case-sensitively.
TEST(IsCandidateName, ExtensionAfterTheLastDot) {
  struct Case {
    std::string name;
    bool listed;
  };
  const Case cases[] = {
      {"x.json", true},      {"a.b.json", true},   {"..json", true},     {".x.json", true},
      {"notes.json", true},  {".json", false},     {"x.JSON", false},    {"x.Json", false},
      {"x.json.bak", false}, {"x.jsonl", false},   {"json", false},      {"x.", false},
      {"x", false},          {"x.attempt", false}, {"x.receipt", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCandidateName(c.name), c.listed) << c.name;
}

// Only the text after the last "/" counts, so the dot in the directory "/d.x" is ignored.
TEST(ModeTempPrefix, NameWithoutItsExtension) {
  struct Case {
    std::string config;
    std::string prefix;
  };
  const Case cases[] = {
      {"/h/.config/tovo-agent/config.json", "config."},
      {"/etc/companion", "companion."},
      {"/d/.hidden", ".hidden."},
      {"/d/a.b.json", "a.b."},
      {"/d/x.", "x."},
      {"/d.x/config", "config."},
      {"/config.json", "config."},
      {"config.json", "config."},
  };
  for (const Case& c : cases) EXPECT_EQ(ModeTempPrefix(c.config), c.prefix) << c.config;
}

}  // namespace
}  // namespace companion::hook

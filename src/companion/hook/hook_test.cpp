#include "companion/hook/hook.h"

#include <gtest/gtest.h>

#include "companion/hook/mode.h"

namespace companion::hook {
namespace {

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

TEST(ModeTempPath, ExtensionReplacedByTheProcessId) {
  struct Case {
    std::string config;
    std::string temp;
  };
  const Case cases[] = {
      {"/h/.config/tovo-agent/config.json", "/h/.config/tovo-agent/config.4711.tmp"},
      {"/etc/companion", "/etc/companion.4711.tmp"},
      {"/d/.hidden", "/d/.hidden.4711.tmp"},
      {"/d/a.b.json", "/d/a.b.4711.tmp"},
      {"/d/x.", "/d/x.4711.tmp"},
      {"/d.x/config", "/d.x/config.4711.tmp"},
      {"/config.json", "/config.4711.tmp"},
  };
  for (const Case& c : cases) EXPECT_EQ(ModeTempPath(c.config, 4711), c.temp) << c.config;
}

}  // namespace
}  // namespace companion::hook

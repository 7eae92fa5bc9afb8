/*
 * Table test of Home and ConfigPath: each case gives an environment and the expected result or
 * error text of both calls.
 */
#include "companion/core/home.h"

#include <gtest/gtest.h>

namespace companion::core {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

TEST(Home, ConfigPathChoices) {
  struct Case {
    Vars env;
    std::string home;    // the home() result or its message
    std::string config;  // the config_path() result or its message
  };
  // HOME "/h/" still yields a single slash before .config, so the join does not double the
  // separator. An empty TOVO_AGENT_CONFIG comes back as an empty path.
  const Case cases[] = {
      {{}, "home directory unavailable", "home directory unavailable"},
      {{{"HOME", "/h"}}, "/h", "/h/.config/tovo-agent/config.json"},
      {{{"HOME", "/h/"}}, "/h/", "/h/.config/tovo-agent/config.json"},
      {{{"HOME", "/h"}, {"TOVO_AGENT_HOME", "/t"}}, "/t", "/t/.config/tovo-agent/config.json"},
      {{{"HOME", "/h"}, {"TOVO_AGENT_HOME", "rel"}},
       "home must be absolute",
       "home must be absolute"},
      {{{"HOME", "/h"}, {"TOVO_AGENT_HOME", ""}}, "home must be absolute", "home must be absolute"},
      {{{"HOME", "rel"}}, "home must be absolute", "home must be absolute"},
      // An explicit configuration path is taken unchanged and no home is consulted.
      {{{"TOVO_AGENT_CONFIG", "rel/c.json"}, {"TOVO_AGENT_HOME", "x"}},
       "home must be absolute",
       "rel/c.json"},
      {{{"TOVO_AGENT_CONFIG", ""}}, "home directory unavailable", ""},
  };
  for (const auto& c : cases) {
    const Env env = TableEnv(c.env);
    auto h = Home(env);
    // Comparing the value or the message as one string checks success and error cases with the
    // same expectation.
    EXPECT_EQ(h ? *h : h.error().text, c.home);
    auto p = ConfigPath(env);
    EXPECT_EQ(p ? *p : p.error().text, c.config);
  }
}

}  // namespace
}  // namespace companion::core

// The client child's environment: inherited entries in order, credential pairs
// set in list order, TOVO_URL set last; a later setting replaces an earlier one.
#include "companion/runner/child_env.h"

#include <gtest/gtest.h>

namespace companion::runner {
namespace {

TEST(ChildEnvironment, SetsPairsThenTheRegistry) {
  struct Case {
    std::vector<std::string> inherited;
    core::Pairs pairs;
    std::vector<std::string> expected;
  } cases[] = {
      {{}, {}, {"TOVO_URL=https://r.example"}},
      // An inherited registry never reaches the child; the owner token does.
      {{"A=1", "TOVO_URL=https://other.example", "TOVO_OWNER_TOKEN=o", "B"},
       {},
       {"A=1", "TOVO_URL=https://r.example", "TOVO_OWNER_TOKEN=o", "B"}},
      // Pairs replace in place or are appended, TOVO_URL always last of the three.
      {{"TOVO_TOKEN=old", "X=y=z"},
       {{"TOVO_TOKEN", "tl_new"}, {"TOVO_URL", "https://pair.example"}},
       {"TOVO_TOKEN=tl_new", "X=y=z", "TOVO_URL=https://r.example"}},
      {{"X=1"}, {{"TOVO_TOKEN", ""}}, {"X=1", "TOVO_TOKEN=", "TOVO_URL=https://r.example"}},
      // A name given twice keeps one entry, at the first place.
      {{"TOVO_URL=a", "M=1", "TOVO_URL=b", "TOVO_URLX=c"},
       {},
       {"TOVO_URL=https://r.example", "M=1", "TOVO_URLX=c"}},
  };
  for (const Case& c : cases) {
    core::App app;
    app.config.registry = "https://r.example";
    app.env = c.pairs;
    EXPECT_EQ(ChildEnvironment(c.inherited, app), c.expected);
  }
}

TEST(ChildEnvironment, ProcessEnvironmentIsTheProcesssOwn) {
  ::setenv("TOVO_RUNNER_TEST", "a b", 1);
  const auto env = ProcessEnvironment();
  EXPECT_NE(std::find(env.begin(), env.end(), "TOVO_RUNNER_TEST=a b"), env.end());
  ::unsetenv("TOVO_RUNNER_TEST");
}

}  // namespace
}  // namespace companion::runner

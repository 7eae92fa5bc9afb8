// The option pairs, the host selection, the default private term and configuration.
#include "companion/install/options.h"

#include <gtest/gtest.h>

#include "companion/core/config.h"
#include "companion/install/defaults.h"
#include "companion/install/installation_home.h"

namespace companion::install {
namespace {

using Args = std::vector<std::string>;

// Later pairs overwrite earlier ones, so "--home" ends as "/b" while "--hosts" keeps its one
// value.
TEST(ReadOptions, PairsWithTheLastValueOfEachName) {
  auto o = ReadOptions(Args{"--home", "/a", "--hosts", "pi", "--home", "/b"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->home, "/b");
  EXPECT_EQ(o->hosts, "pi");
  // With no arguments, both options are left unset; the selection prompt then takes over in
  // Install.
  o = ReadOptions(Args{});
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->home);
  EXPECT_FALSE(o->hosts);
  struct Case {
    Args args;
    const char* error;
  };
  // The first four cases have an odd count, so the pairing error comes before any name is checked.
  const Case cases[] = {
      {{"--hosts"}, "install requires --hosts codex,claude,pi|none [--home PATH]"},
      {{"--bogus"}, "install requires --hosts codex,claude,pi|none [--home PATH]"},
      {{"--hosts", "pi", "--home"}, "install requires --hosts codex,claude,pi|none [--home PATH]"},
      {{"--home=/a"}, "install requires --hosts codex,claude,pi|none [--home PATH]"},
      {{"--bogus", "x"}, "unknown install option"},
      {{"--hosts", "pi", "hosts", "pi"}, "unknown install option"},
  };
  for (const Case& c : cases) {
    auto r = ReadOptions(c.args);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().text, c.error);
  }
}

TEST(ValidSelection, ItemsExactlyAndNoneAlone) {
  for (const char* ok :
       {"codex", "claude", "pi", "none", "codex,claude,pi", "pi,codex", "codex,codex"}) {
    EXPECT_TRUE(ValidSelection(ok)) << ok;
  }
  // Empty items from stray commas, untrimmed spaces, a capitalised name and "none" combined with
  // anything all fail.
  for (const char* bad : {"", ",", "codex,", ",codex", "codex,,pi", "codex, pi", " codex",
                          "none,codex", "codex,none", "none,none", "Codex", "all"}) {
    EXPECT_FALSE(ValidSelection(bad)) << bad;
  }
  // The split keeps repeats and order; it does not remove duplicates.
  EXPECT_EQ(SelectionItems("pi,codex,pi"), (std::vector<std::string_view>{"pi", "codex", "pi"}));
}

TEST(PrivateTerm, LastComponentOrPrivateUser) {
  struct Case {
    const char* home;
    const char* term;
  };
  const Case cases[] = {
      {"/srv/work", "work"},         {"/", "private-user"},          {"/srv/ ", "private-user"},
      {"/srv/\t\n", "private-user"}, {"/srv/x\xff", "private-user"}, {"/srv/ a ", " a "},
  };
  for (const Case& c : cases) EXPECT_EQ(PrivateTerm(c.home), c.term) << c.home;
}

// Checks the exact pretty layout and that the core configuration reader accepts what the installer
// writes.
TEST(DefaultConfig, PrettyFormThatTheConfigurationReaderAccepts) {
  auto config = DefaultConfig("/srv/work", "/srv/work/.local/bin/tovo");
  ASSERT_TRUE(config);
  EXPECT_EQ(*config,
            "{\n"
            "  \"documentation_hosts\": [\n"
            "    \"go.dev\",\n"
            "    \"pkg.go.dev\",\n"
            "    \"doc.rust-lang.org\",\n"
            "    \"docs.rs\",\n"
            "    \"www.postgresql.org\",\n"
            "    \"docs.python.org\"\n"
            "  ],\n"
            "  \"mode\": \"manual\",\n"
            "  \"private_terms\": [\n"
            "    \"work\"\n"
            "  ],\n"
            "  \"registry\": \"" TOVO_DEFAULT_ORIGIN
            "\",\n"
            "  \"tovo_bin\": \"/srv/work/.local/bin/tovo\"\n"
            "}");
  auto decoded = core::DecodeConfig(*config);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->private_terms, std::vector<std::string>{"work"});
  // The built-in origin must pass the same origin check the configuration reader applies.
  EXPECT_TRUE(core::CheckOrigin(decoded->registry));
  // The root home has no last component, so the private term falls back to "private-user".
  auto root = DefaultConfig("/", "/.local/bin/tovo");
  ASSERT_TRUE(root);
  EXPECT_NE(root->find("\"private-user\""), std::string::npos);
  // Only the client path is validated as UTF-8; here its bad byte makes the whole call fail.
  auto bad = DefaultConfig("/x", "/x\xff/tovo");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "invalid executable path");
  // The credentials text names the same origin and leaves the token empty.
  EXPECT_EQ(DefaultCredentials(), "TOVO_URL=" TOVO_DEFAULT_ORIGIN "\nTOVO_TOKEN=\n");
}

}  // namespace
}  // namespace companion::install

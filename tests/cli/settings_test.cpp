// The registry server's settings in the environment stop every command but help
// and version, before any option is read.
#include <gtest/gtest.h>

#include "registry/registry.h"
#include "support/tovo.h"

namespace testing_support {
namespace {

using Env = std::map<std::string, std::string>;

// Builds a complete github-mode environment that passes every check. Entries in `extra` are added
// or replace a key, so each case changes one setting on top of a valid base.
Env GitHub(Env extra = {}) {
  Env e = {{"TOVO_AUTH_MODE", "github"},
           {"TOVO_GITHUB_OWNER_ID", "42"},
           {"TOVO_GITHUB_CLIENT_ID", "cid"},
           {"TOVO_GITHUB_CLIENT_SECRET", "secret"},
           {"TOVO_PUBLIC_ORIGIN", "https://registry.example"},
           {"TOVO_DATABASE_URL", "postgres://u:p@db/tovo?sslmode=disable"}};
  for (auto& [k, v] : extra) e[k] = v;
  return e;
}

TEST(ServerSettings, MessagesThroughTheProgram) {
  struct Case {
    Env env;
    std::string message;  // "" = passes
  };
  // TOVO_ADDR must be host:port. A non-loopback host needs an explicit auth mode, while localhost
  // and [::1] do not. TOVO_TIMEOUT needs a unit and at most 5m (both 30 and 301s fail), and
  // TOVO_MAX_BYTES starts at 1024. The auth mode is case-sensitive. In github mode the origin must
  // be HTTPS, an owner token is refused, and an empty database URL is refused.
  const Case cases[] = {
      {{}, ""},
      {{{"TOVO_ADDR", "8080"}}, "TOVO_ADDR must be host:port"},
      {{{"TOVO_ADDR", "0.0.0.0:8080"}},
       "non-loopback listeners require explicit TOVO_AUTH_MODE=github or local"},
      {{{"TOVO_ADDR", "0.0.0.0:8080"}, {"TOVO_AUTH_MODE", "local"}}, ""},
      {{{"TOVO_ADDR", "localhost:9000"}}, ""},
      {{{"TOVO_ADDR", "[::1]:8080"}}, ""},
      {{{"TOVO_DATABASE_URL", "mysql://h/db"}}, "TOVO_DATABASE_URL must be a PostgreSQL URL"},
      {{{"TOVO_MODEL_URL", "https://m/x?k=1"}},
       "TOVO_MODEL_URL must be an HTTP(S) URL without credentials, query or fragment"},
      {{{"TOVO_TIMEOUT", "301s"}}, "TOVO_TIMEOUT must be positive and at most 5m"},
      {{{"TOVO_TIMEOUT", "30"}}, "TOVO_TIMEOUT must be positive and at most 5m"},
      {{{"TOVO_MAX_BYTES", "1023"}}, "TOVO_MAX_BYTES must be 1024..16777216"},
      {{{"TOVO_AUTH_MODE", "GitHub"}}, "TOVO_AUTH_MODE must be local or github"},
      {{{"TOVO_OWNER_TOKEN", "o"}}, ""},
      {GitHub(), ""},
      {GitHub({{"TOVO_GITHUB_OWNER_ID", "x"}}),
       "TOVO_GITHUB_OWNER_ID must be a positive numeric GitHub ID"},
      {GitHub({{"TOVO_PUBLIC_ORIGIN", "http://registry.example"}}),
       "GitHub auth requires HTTPS origin, client credentials and numeric owner ID"},
      {GitHub({{"TOVO_RATE_GLOBAL", "0"}}), "TOVO_RATE_GLOBAL must be 1..100000"},
      {GitHub({{"TOVO_QUOTA_BASELINE", "5"}}), "custom quotas require TOVO_TRUST_POLICY_VERSION"},
      {GitHub({{"TOVO_QUOTA_BASELINE", "20"}, {"TOVO_TRUST_POLICY_VERSION", "v2"}}),
       "invalid trust policy"},
      {GitHub({{"TOVO_TRUSTED_PROXIES", "10.0.0.0/8,"}}), "trusted proxies must be CIDRs"},
      {GitHub({{"TOVO_BLOCKED_TERMS", std::string(4097, 'a')}}), "TOVO_BLOCKED_TERMS too long"},
      {GitHub({{"TOVO_OWNER_TOKEN", "o"}}), "TOVO_OWNER_TOKEN is forbidden in github mode"},
      {GitHub({{"TOVO_DATABASE_URL", ""}}), "GitHub auth requires TOVO_DATABASE_URL"},
  };
  // A working registry lets a request be seen if any case were to get past the checks.
  TestRegistry reg;
  reg.Set("GET", "/search", Reply::Data("{}"));
  for (const auto& c : cases) {
    Env env = c.env;
    env["TOVO_URL"] = reg.origin();
    // A bad option after the command shows that the settings come first.
    auto r = RunTovo({"search", "--bogus"}, env);
    // When the settings pass, the parser reaches --bogus and fails on it, so every case fails
    // either way.
    if (c.message.empty()) {
      EXPECT_TOVO_FAILS(r, "--bogus requires a value");
    } else {
      EXPECT_TOVO_FAILS(r, c.message);
    }
  }
  // Nothing was sent for any of them.
  EXPECT_TRUE(reg.requests().empty());
}

}  // namespace
}  // namespace testing_support

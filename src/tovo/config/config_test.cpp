/*
 * Tests Load against environments held in a map, where missing names read as "". The table gives
 * each case either the exact expected error or "" for success. Many cases break two settings at
 * once to pin down which check runs first. Further tests check the defaults, check that every
 * variable reaches its field, and check that local mode never asks for GitHub variables.
 */
#include "tovo/config/config.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tovo::config {
namespace {

using Env = std::map<std::string, std::string>;

// Adapts the map to Load's lookup: an absent name yields "", the same as an unset variable.
base::Result<Config> LoadFrom(const Env& env) {
  return Load([&env](std::string_view name) {
    auto it = env.find(std::string(name));
    return it == env.end() ? std::string() : it->second;
  });
}

// A complete and valid GitHub-mode environment; cases change or add to it.
Env GitHub(Env extra = {}) {
  // The base environment for GitHub mode; a case blanks one variable to make it unset or adds
  // others on top.
  Env env = {
      {"TOVO_AUTH_MODE", "github"},
      {"TOVO_GITHUB_OWNER_ID", "12345"},
      {"TOVO_GITHUB_CLIENT_ID", "client"},
      {"TOVO_GITHUB_CLIENT_SECRET", "secret"},
      {"TOVO_PUBLIC_ORIGIN", "https://tovo.example"},
      {"TOVO_DATABASE_URL", "postgres://u:p@db:5432/tovo?sslmode=disable"},
  };
  // Extra entries replace base ones, so setting a name to "" removes it as far as Load can tell.
  for (auto& [k, v] : extra) env[k] = v;
  return env;
}

// One table row. The name is used as the trace label, and env is the full environment the case
// runs under.
struct Case {
  const char* name;
  Env env;
  const char* error;  // "" when Load passes
};

// The address check runs before every other one, so it wins even over a bogus auth mode.
const char kAddr[] = "TOVO_ADDR must be host:port";
const char kDb[] = "TOVO_DATABASE_URL must be a PostgreSQL URL";
// Requires an http or https scheme and a host, with no userinfo, query or fragment. An empty query
// mark alone is accepted.
const char kModel[] =
    "TOVO_MODEL_URL must be an HTTP(S) URL without credentials, query or fragment";
// Covers unparsable, unitless, zero, negative, overflowing and over-five-minute values alike.
const char kTimeout[] = "TOVO_TIMEOUT must be positive and at most 5m";
// Inclusive range. A leading plus is accepted, while a leading blank or a unit suffix is not.
const char kMaxBytes[] = "TOVO_MAX_BYTES must be 1024..16777216";
// Reported only when TOVO_AUTH_MODE is unset and the listener is not loopback; the host comparison
// is case-sensitive.
const char kLoopback[] = "non-loopback listeners require explicit TOVO_AUTH_MODE=github or local";
// Mode values are matched exactly, so capitals or a leading blank fail.
const char kMode[] = "TOVO_AUTH_MODE must be local or github";
// Comes from auth::ParseOwnerID, which LoadGitHub calls before reading anything else.
const char kOwnerID[] = "TOVO_GITHUB_OWNER_ID must be a positive numeric GitHub ID";
// Raised when any TOVO_QUOTA_ override is set without a policy version, after the range checks
// pass.
const char kCustom[] = "custom quotas require TOVO_TRUST_POLICY_VERSION";
// Applies to the raw value's length, 4096 bytes being the largest accepted.
const char kTerms[] = "TOVO_BLOCKED_TERMS too long";
// Reported by GitHubConfig::Validate. The cases show it when the baseline quota exceeds the
// established one, while equal quotas pass.
const char kTrust[] = "invalid trust policy";
// Also from Validate: every trimmed proxy entry must be a CIDR, so a bare address or an empty item
// fails.
const char kProxies[] = "trusted proxies must be CIDRs";
// Validate's error for the origin and client credentials: a non-HTTPS origin, a path beyond "/",
// userinfo, a query or fragment mark, no host, or a missing client ID or secret.
const char kOrigin[] = "GitHub auth requires HTTPS origin, client credentials and numeric owner ID";
// Checked only after Validate passes.
const char kOwnerToken[] = "TOVO_OWNER_TOKEN is forbidden in github mode";
// Checked last, after the owner token.
const char kNoDb[] = "GitHub auth requires TOVO_DATABASE_URL";

TEST(Load, Rules) {
  const Case cases[] = {
      {"empty environment", {}, ""},
      {"empty values count as unset", {{"TOVO_ADDR", ""}, {"TOVO_TIMEOUT", ""}}, ""},

      {"addr localhost", {{"TOVO_ADDR", "localhost:9000"}}, ""},
      {"addr ipv6 loopback", {{"TOVO_ADDR", "[::1]:8080"}}, ""},
      {"addr 127/8", {{"TOVO_ADDR", "127.1.2.3:80"}}, ""},
      {"addr empty port", {{"TOVO_ADDR", "127.0.0.1:"}}, ""},
      {"addr port only", {{"TOVO_ADDR", "8080"}}, kAddr},
      {"addr too many colons", {{"TOVO_ADDR", "::1:8080"}}, kAddr},
      {"addr unbalanced", {{"TOVO_ADDR", "[::1:8080"}}, kAddr},
      {"addr bad before mode", {{"TOVO_ADDR", "8080"}, {"TOVO_AUTH_MODE", "bogus"}}, kAddr},

      {"db postgres", {{"TOVO_DATABASE_URL", "postgres://db/x"}}, ""},
      {"db postgresql upper", {{"TOVO_DATABASE_URL", "PostgreSQL://u:p@db:5432/x?a=b"}}, ""},
      {"db mysql", {{"TOVO_DATABASE_URL", "mysql://db/x"}}, kDb},
      {"db no host", {{"TOVO_DATABASE_URL", "postgres:///x"}}, kDb},
      {"db not a url", {{"TOVO_DATABASE_URL", "db host"}}, kDb},
      {"db relative", {{"TOVO_DATABASE_URL", "//db/x"}}, kDb},

      {"model https path", {{"TOVO_MODEL_URL", "https://m.example/v1/chat"}}, ""},
      {"model http port", {{"TOVO_MODEL_URL", "HTTP://127.0.0.1:11434"}}, ""},
      {"model empty query mark", {{"TOVO_MODEL_URL", "http://m/?"}}, ""},
      {"model ftp", {{"TOVO_MODEL_URL", "ftp://m"}}, kModel},
      {"model no host", {{"TOVO_MODEL_URL", "http://"}}, kModel},
      {"model user", {{"TOVO_MODEL_URL", "https://key@m"}}, kModel},
      {"model empty user", {{"TOVO_MODEL_URL", "https://@m"}}, kModel},
      {"model query", {{"TOVO_MODEL_URL", "https://m/?k=v"}}, kModel},
      {"model fragment", {{"TOVO_MODEL_URL", "https://m/#f"}}, kModel},
      {"db checked before model",
       {{"TOVO_DATABASE_URL", "x://"}, {"TOVO_MODEL_URL", "ftp://m"}},
       kDb},

      {"timeout 5m", {{"TOVO_TIMEOUT", "5m"}}, ""},
      {"timeout 1ns", {{"TOVO_TIMEOUT", "1ns"}}, ""},
      {"timeout 4m59.999s", {{"TOVO_TIMEOUT", "4m59.999s"}}, ""},
      {"timeout 0s", {{"TOVO_TIMEOUT", "0s"}}, kTimeout},
      {"timeout 0", {{"TOVO_TIMEOUT", "0"}}, kTimeout},
      {"timeout 301s", {{"TOVO_TIMEOUT", "301s"}}, kTimeout},
      {"timeout 5m1ns", {{"TOVO_TIMEOUT", "5m1ns"}}, kTimeout},
      {"timeout -1s", {{"TOVO_TIMEOUT", "-1s"}}, kTimeout},
      {"timeout no unit", {{"TOVO_TIMEOUT", "30"}}, kTimeout},
      {"timeout overflow", {{"TOVO_TIMEOUT", "9999999999h"}}, kTimeout},

      {"max bytes low", {{"TOVO_MAX_BYTES", "1024"}}, ""},
      {"max bytes high", {{"TOVO_MAX_BYTES", "16777216"}}, ""},
      {"max bytes plus", {{"TOVO_MAX_BYTES", "+2048"}}, ""},
      {"max bytes 1023", {{"TOVO_MAX_BYTES", "1023"}}, kMaxBytes},
      {"max bytes 16777217", {{"TOVO_MAX_BYTES", "16777217"}}, kMaxBytes},
      {"max bytes negative", {{"TOVO_MAX_BYTES", "-2048"}}, kMaxBytes},
      {"max bytes suffix", {{"TOVO_MAX_BYTES", "2048k"}}, kMaxBytes},
      {"max bytes blank", {{"TOVO_MAX_BYTES", " 2048"}}, kMaxBytes},
      {"max bytes huge", {{"TOVO_MAX_BYTES", "99999999999999999999"}}, kMaxBytes},

      {"any host without mode", {{"TOVO_ADDR", "0.0.0.0:8080"}}, kLoopback},
      {"named host without mode", {{"TOVO_ADDR", "example.com:8080"}}, kLoopback},
      {"localhost upper case", {{"TOVO_ADDR", "LOCALHOST:8080"}}, kLoopback},
      {"empty host without mode", {{"TOVO_ADDR", ":8080"}}, kLoopback},
      {"ipv6 any without mode", {{"TOVO_ADDR", "[::]:8080"}}, kLoopback},
      {"any host local", {{"TOVO_ADDR", "0.0.0.0:8080"}, {"TOVO_AUTH_MODE", "local"}}, ""},
      {"mode capitals", {{"TOVO_AUTH_MODE", "GitHub"}}, kMode},
      {"mode blank", {{"TOVO_AUTH_MODE", " local"}}, kMode},
      {"owner token local", {{"TOVO_OWNER_TOKEN", "owner-secret"}}, ""},
      {"github variables ignored in local mode",
       {{"TOVO_GITHUB_OWNER_ID", "x"}, {"TOVO_RATE_GLOBAL", "0"}, {"TOVO_TRUSTED_PROXIES", "x"}},
       ""},

      {"github valid", GitHub(), ""},
      {"github origin slash", GitHub({{"TOVO_PUBLIC_ORIGIN", "HTTPS://tovo.example:8443/"}}), ""},
      {"github owner missing", GitHub({{"TOVO_GITHUB_OWNER_ID", ""}}), kOwnerID},
      {"github owner zero", GitHub({{"TOVO_GITHUB_OWNER_ID", "0"}}), kOwnerID},
      {"github owner negative", GitHub({{"TOVO_GITHUB_OWNER_ID", "-5"}}), kOwnerID},
      {"github owner name", GitHub({{"TOVO_GITHUB_OWNER_ID", "octocat"}}), kOwnerID},
      {"github owner first", GitHub({{"TOVO_GITHUB_OWNER_ID", "x"}, {"TOVO_RATE_IP", "0"}}),
       kOwnerID},
      {"github origin http", GitHub({{"TOVO_PUBLIC_ORIGIN", "http://tovo.example"}}), kOrigin},
      {"github origin path", GitHub({{"TOVO_PUBLIC_ORIGIN", "https://tovo.example/app"}}), kOrigin},
      {"github origin missing", GitHub({{"TOVO_PUBLIC_ORIGIN", ""}}), kOrigin},
      {"github origin user", GitHub({{"TOVO_PUBLIC_ORIGIN", "https://u@tovo.example"}}), kOrigin},
      {"github origin query", GitHub({{"TOVO_PUBLIC_ORIGIN", "https://tovo.example?"}}), kOrigin},
      {"github origin fragment", GitHub({{"TOVO_PUBLIC_ORIGIN", "https://tovo.example/#"}}),
       kOrigin},
      {"github origin no host", GitHub({{"TOVO_PUBLIC_ORIGIN", "https://"}}), kOrigin},
      {"github no client id", GitHub({{"TOVO_GITHUB_CLIENT_ID", ""}}), kOrigin},
      {"github no secret", GitHub({{"TOVO_GITHUB_CLIENT_SECRET", ""}}), kOrigin},

      {"quota without version", GitHub({{"TOVO_QUOTA_BASELINE", "5"}}), kCustom},
      {"trusted quota without version", GitHub({{"TOVO_QUOTA_TRUSTED", "60"}}), kCustom},
      {"quota with version",
       GitHub({{"TOVO_QUOTA_BASELINE", "5"}, {"TOVO_TRUST_POLICY_VERSION", "v2"}}), ""},
      {"quota above established",
       GitHub({{"TOVO_QUOTA_BASELINE", "20"}, {"TOVO_TRUST_POLICY_VERSION", "v2"}}), kTrust},
      {"quota ordering kept",
       GitHub({{"TOVO_QUOTA_BASELINE", "20"},
               {"TOVO_QUOTA_ESTABLISHED", "20"},
               {"TOVO_TRUST_POLICY_VERSION", "v2"}}),
       ""},
      {"rates need no version", GitHub({{"TOVO_RATE_GLOBAL", "100000"}, {"TOVO_RATE_IP", "1"}}),
       ""},
      {"version alone", GitHub({{"TOVO_TRUST_POLICY_VERSION", "v9"}}), ""},
      {"quota range checked before version", GitHub({{"TOVO_QUOTA_BASELINE", "0"}}),
       "TOVO_QUOTA_BASELINE must be 1..100000"},
      {"quota established", GitHub({{"TOVO_QUOTA_ESTABLISHED", "100001"}}),
       "TOVO_QUOTA_ESTABLISHED must be 1..100000"},
      {"quota trusted", GitHub({{"TOVO_QUOTA_TRUSTED", "many"}}),
       "TOVO_QUOTA_TRUSTED must be 1..100000"},
      {"rate global zero", GitHub({{"TOVO_RATE_GLOBAL", "0"}}),
       "TOVO_RATE_GLOBAL must be 1..100000"},
      {"rate ip", GitHub({{"TOVO_RATE_IP", "-1"}}), "TOVO_RATE_IP must be 1..100000"},
      {"rate account", GitHub({{"TOVO_RATE_ACCOUNT", "1.5"}}),
       "TOVO_RATE_ACCOUNT must be 1..100000"},
      {"first bad override in order",
       GitHub({{"TOVO_RATE_ACCOUNT", "0"}, {"TOVO_QUOTA_TRUSTED", "0"}}),
       "TOVO_QUOTA_TRUSTED must be 1..100000"},

      {"proxies comma and blank", GitHub({{"TOVO_TRUSTED_PROXIES", "10.0.0.0/8, 2001:db8::/32"}}),
       ""},
      {"proxies bare address", GitHub({{"TOVO_TRUSTED_PROXIES", "10.0.0.1"}}), kProxies},
      {"proxies trailing comma", GitHub({{"TOVO_TRUSTED_PROXIES", "10.0.0.0/8,"}}), kProxies},
      {"proxies blank item", GitHub({{"TOVO_TRUSTED_PROXIES", "10.0.0.0/8, ,::1/128"}}), kProxies},
      {"proxies before origin",
       GitHub({{"TOVO_TRUSTED_PROXIES", "x"}, {"TOVO_PUBLIC_ORIGIN", "http://o"}}), kProxies},

      {"terms 4096", GitHub({{"TOVO_BLOCKED_TERMS", std::string(4096, 'a')}}), ""},
      {"terms 4097", GitHub({{"TOVO_BLOCKED_TERMS", std::string(4097, 'a')}}), kTerms},
      {"terms before validate",
       GitHub({{"TOVO_BLOCKED_TERMS", std::string(4097, ',')}, {"TOVO_PUBLIC_ORIGIN", ""}}),
       kTerms},

      {"owner token in github", GitHub({{"TOVO_OWNER_TOKEN", "t"}}), kOwnerToken},
      {"github without database", GitHub({{"TOVO_DATABASE_URL", ""}}), kNoDb},
      {"owner token before database",
       GitHub({{"TOVO_OWNER_TOKEN", "t"}, {"TOVO_DATABASE_URL", ""}}), kOwnerToken},
      {"github on any host", GitHub({{"TOVO_ADDR", "0.0.0.0:443"}}), ""},

      // Each step before the next: two broken settings report the earlier one.
      {"model before timeout", {{"TOVO_MODEL_URL", "ftp://m"}, {"TOVO_TIMEOUT", "0s"}}, kModel},
      {"timeout before max bytes", {{"TOVO_TIMEOUT", "0s"}, {"TOVO_MAX_BYTES", "1"}}, kTimeout},
      {"max bytes before listener",
       {{"TOVO_MAX_BYTES", "1"}, {"TOVO_ADDR", "0.0.0.0:80"}},
       kMaxBytes},
      {"listener before mode", {{"TOVO_ADDR", "0.0.0.0:80"}, {"TOVO_AUTH_MODE", ""}}, kLoopback},
      {"set mode skips the listener check",
       {{"TOVO_ADDR", "0.0.0.0:80"}, {"TOVO_AUTH_MODE", "remote"}},
       kMode},
      {"custom quotas before terms",
       GitHub({{"TOVO_QUOTA_BASELINE", "2"}, {"TOVO_BLOCKED_TERMS", std::string(4097, 'a')}}),
       kCustom},
      {"validate before owner token",
       GitHub({{"TOVO_PUBLIC_ORIGIN", "http://o"}, {"TOVO_OWNER_TOKEN", "t"}}), kOrigin},
      {"owner id before database",
       GitHub({{"TOVO_GITHUB_OWNER_ID", ""}, {"TOVO_DATABASE_URL", ""}}), kOwnerID},
  };
  // SCOPED_TRACE labels every failure with the case name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = LoadFrom(c.env);
    // An empty expected error means Load must succeed; otherwise the exact message must match.
    if (*c.error == '\0') {
      EXPECT_TRUE(got.has_value()) << got.error().text;
    } else {
      // ASSERT stops the case before error() is read on a success.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text, c.error);
    }
  }
}

// In local mode the github member stays default-constructed: owner ID 0, no policy version and
// zero rates, because the default policies are applied only by LoadGitHub.
TEST(Load, Defaults) {
  auto cfg = LoadFrom({});
  ASSERT_TRUE(cfg.has_value());
  EXPECT_EQ(cfg->auth_mode, "local");
  EXPECT_EQ(cfg->address, "127.0.0.1:8080");
  EXPECT_EQ(cfg->timeout, std::chrono::seconds(30));
  EXPECT_EQ(cfg->max_bytes, 1048576);
  EXPECT_EQ(cfg->github.owner_id, 0);
  EXPECT_TRUE(cfg->github.trust.version.empty());
  EXPECT_EQ(cfg->github.rates.global_per_minute, 0);
}

// Sets every variable at once. 1m30s becomes 90s. Unset quotas and rates keep the default policy
// values 3, 50, 600 and 120. session_ttl stays zero because Load never sets it. Proxy entries are
// trimmed of the leading space and tab and the trailing bytes after ::1/128. Blocked terms " a,,b
// ," keep their spaces and empty items: {" a", "", "b ", ""}.
TEST(Load, FillsTheRecord) {
  auto cfg = LoadFrom(GitHub({
      {"TOVO_ADDR", "[::1]:9000"},
      {"TOVO_MODEL_URL", "https://m/v1"},
      {"TOVO_MODEL_TOKEN", "mt"},
      {"TOVO_TIMEOUT", "1m30s"},
      {"TOVO_MAX_BYTES", "4096"},
      {"TOVO_QUOTA_ESTABLISHED", "20"},
      {"TOVO_RATE_ACCOUNT", "7"},
      {"TOVO_TRUST_POLICY_VERSION", "tovo-trust-v2"},
      {"TOVO_TRUSTED_PROXIES", " 10.0.0.0/8,\t::1/128\xC2\xA0"},
      {"TOVO_BLOCKED_TERMS", " a,,b ,"},
  }));
  ASSERT_TRUE(cfg.has_value()) << cfg.error().text;
  EXPECT_EQ(cfg->auth_mode, "github");
  EXPECT_EQ(cfg->address, "[::1]:9000");
  EXPECT_EQ(cfg->database_url, "postgres://u:p@db:5432/tovo?sslmode=disable");
  EXPECT_EQ(cfg->model_url, "https://m/v1");
  EXPECT_EQ(cfg->model_token, "mt");
  EXPECT_EQ(cfg->timeout, std::chrono::seconds(90));
  EXPECT_EQ(cfg->max_bytes, 4096);

  const auth::GitHubConfig& gh = cfg->github;
  EXPECT_EQ(gh.owner_id, 12345);
  EXPECT_EQ(gh.client_id, "client");
  EXPECT_EQ(gh.client_secret, "secret");
  EXPECT_EQ(gh.origin, "https://tovo.example");
  EXPECT_EQ(gh.session_ttl.count(), 0);
  EXPECT_EQ(gh.trust.version, "tovo-trust-v2");
  EXPECT_EQ(gh.trust.baseline_daily, 3);
  EXPECT_EQ(gh.trust.established_daily, 20);
  EXPECT_EQ(gh.trust.trusted_daily, 50);
  EXPECT_EQ(gh.trust.signal_max_age, std::chrono::hours(168));
  EXPECT_EQ(gh.rates.global_per_minute, 600);
  EXPECT_EQ(gh.rates.ip_per_minute, 120);
  EXPECT_EQ(gh.rates.account_per_minute, 7);
  EXPECT_EQ(gh.rates.trusted_proxies, (std::vector<std::string>{"10.0.0.0/8", "::1/128"}));
  EXPECT_EQ(gh.intake.blocked_terms, (std::vector<std::string>{" a", "", "b ", ""}));
}

// Records every name Load asks for under an all-empty environment, which means local mode on the
// default loopback listener. None of them may be a variable that only github mode uses.
TEST(Load, ReadsOnlyWhatTheModeNeeds) {
  std::vector<std::string> asked;
  auto cfg = Load([&asked](std::string_view name) {
    asked.emplace_back(name);
    return std::string();
  });
  ASSERT_TRUE(cfg.has_value());
  for (const auto& name : asked) {
    EXPECT_FALSE(name.starts_with("TOVO_GITHUB_") || name.starts_with("TOVO_QUOTA_") ||
                 name.starts_with("TOVO_RATE_") || name == "TOVO_PUBLIC_ORIGIN" ||
                 name == "TOVO_TRUSTED_PROXIES" || name == "TOVO_BLOCKED_TERMS" ||
                 name == "TOVO_TRUST_POLICY_VERSION")
        << name;
  }
}

}  // namespace
}  // namespace tovo::config

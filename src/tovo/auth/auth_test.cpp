/*
 * Table tests of the auth settings checks. Each case starts from a valid baseline, applies one
 * change and compares success or the exact error text. They pin the accepted owner ID forms, each
 * trust rule at its boundary, the rate limit bounds and the proxy CIDRs. They also pin the order
 * of checks: when several fields are bad, the earliest check's message is the one reported.
 */
#include "tovo/auth/auth.h"

#include <gtest/gtest.h>

#include <functional>

namespace tovo::auth {
namespace {

using std::chrono::hours;
using std::chrono::nanoseconds;

TEST(ParseOwnerID, Table) {
  const char kErr[] = "TOVO_GITHUB_OWNER_ID must be a positive numeric GitHub ID";
  struct Case {
    const char* in;
    // 0 can mark a refusal because 0 is never an accepted ID.
    std::int64_t want;  // 0: refused
  };
  // "9223372036854775807" is INT64_MAX and passes; the next value overflows and must be refused,
  // not wrapped.
  const Case cases[] = {
      {"1", 1},
      {"583231", 583231},
      {"+42", 42},
      {"007", 7},
      {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", 0},
      {"0", 0},
      {"-1", 0},
      {"-0", 0},
      {"", 0},
      {"+", 0},
      {"++1", 0},
      {"+-1", 0},
      {"1e3", 0},
      {" 1", 0},
      {"1 ", 0},
      {"0x10", 0},
      {"12a", 0},
  };
  for (const auto& c : cases) {
    auto got = ParseOwnerID(c.in);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << c.in;
      EXPECT_EQ(*got, c.want) << c.in;
    } else {
      // ASSERT ends the test if a value came back, so error() is never read from a result that
      // holds none.
      ASSERT_FALSE(got.has_value()) << c.in;
      EXPECT_EQ(got.error().text, kErr) << c.in;
    }
  }
}

TEST(TrustPolicy, DefaultsPass) { EXPECT_TRUE(DefaultTrustPolicy().Validate().has_value()); }

// Each case changes one field of the defaults (baseline 3, established 15, trusted 50, active 3,
// window 6, useful 2), so one rule is probed at a time. For example, window 3 still covers active
// 3 and useful 2, so it passes, while window 2 falls below active 3 and fails.
TEST(TrustPolicy, EachRule) {
  struct Case {
    const char* name;
    std::function<void(TrustPolicy&)> change;
    bool ok;
  };
  // Boundaries come in pairs: window 12 passes and 13 fails, and a signal age of 720 hours passes
  // while 720 hours plus 1 ns fails.
  const Case cases[] = {
      {"no version", [](TrustPolicy& p) { p.version.clear(); }, false},
      {"baseline zero", [](TrustPolicy& p) { p.baseline_daily = 0; }, false},
      {"baseline equals established", [](TrustPolicy& p) { p.baseline_daily = 15; }, true},
      {"baseline above established", [](TrustPolicy& p) { p.baseline_daily = 16; }, false},
      {"established above trusted", [](TrustPolicy& p) { p.established_daily = 51; }, false},
      {"all tiers equal",
       [](TrustPolicy& p) { p.baseline_daily = p.established_daily = p.trusted_daily = 7; }, true},
      {"github age zero", [](TrustPolicy& p) { p.github_age_days = 0; }, false},
      {"active months zero", [](TrustPolicy& p) { p.github_active_months = 0; }, false},
      {"window 12", [](TrustPolicy& p) { p.activity_window_months = 12; }, true},
      {"window 13", [](TrustPolicy& p) { p.activity_window_months = 13; }, false},
      {"window below active", [](TrustPolicy& p) { p.activity_window_months = 2; }, false},
      {"window equals active and useful", [](TrustPolicy& p) { p.activity_window_months = 3; },
       true},
      {"window zero", [](TrustPolicy& p) { p.activity_window_months = 0; }, false},
      {"signal age zero", [](TrustPolicy& p) { p.signal_max_age = nanoseconds(0); }, false},
      {"signal age negative", [](TrustPolicy& p) { p.signal_max_age = nanoseconds(-1); }, false},
      {"signal age 30 days", [](TrustPolicy& p) { p.signal_max_age = hours(720); }, true},
      {"signal age past 30 days",
       [](TrustPolicy& p) { p.signal_max_age = hours(720) + nanoseconds(1); }, false},
      {"tovo age zero", [](TrustPolicy& p) { p.tovo_age_days = 0; }, false},
      {"useful contributions zero", [](TrustPolicy& p) { p.useful_contributions = 0; }, false},
      {"useful months zero", [](TrustPolicy& p) { p.useful_months = 0; }, false},
      {"useful months equal window", [](TrustPolicy& p) { p.useful_months = 6; }, true},
      {"useful months past window", [](TrustPolicy& p) { p.useful_months = 7; }, false},
  };
  for (const auto& c : cases) {
    TrustPolicy p = DefaultTrustPolicy();
    c.change(p);
    auto s = p.Validate();
    EXPECT_EQ(s.has_value(), c.ok) << c.name;
    // Every trust failure shares one message, so the text cannot tell which rule broke; only the
    // ok flag is specific.
    if (!s) {
      EXPECT_EQ(s.error().text, "invalid trust policy") << c.name;
    }
  }
}

TEST(RatePolicy, Table) {
  struct Case {
    const char* name;
    std::function<void(RatePolicy&)> change;
    // An empty message marks a valid case; the loop tests its first character.
    const char* error;  // "" when valid
  };
  const char kLimits[] = "invalid request limits";
  const char kCidr[] = "trusted proxies must be CIDRs";
  // Only the global limit has a ceiling (100000); the per-IP and per-account limits are only
  // bounded below by 1, as "ip unbounded above" shows.
  const Case cases[] = {
      {"defaults", [](RatePolicy&) {}, ""},
      {"global 1", [](RatePolicy& p) { p.global_per_minute = 1; }, ""},
      {"global 100000", [](RatePolicy& p) { p.global_per_minute = 100000; }, ""},
      {"global 0", [](RatePolicy& p) { p.global_per_minute = 0; }, kLimits},
      {"global 100001", [](RatePolicy& p) { p.global_per_minute = 100001; }, kLimits},
      {"ip 0", [](RatePolicy& p) { p.ip_per_minute = 0; }, kLimits},
      {"ip unbounded above", [](RatePolicy& p) { p.ip_per_minute = 1000000; }, ""},
      {"account 0", [](RatePolicy& p) { p.account_per_minute = 0; }, kLimits},
      {"proxies",
       [](RatePolicy& p) {
         p.trusted_proxies = {"10.0.0.0/8", "fd00::/8"};
       },
       ""},
      {"proxy bare address", [](RatePolicy& p) { p.trusted_proxies = {"10.0.0.1"}; }, kCidr},
      {"proxy empty",
       [](RatePolicy& p) {
         p.trusted_proxies = {"10.0.0.0/8", ""};
       },
       kCidr},
      {"limits before proxies",
       [](RatePolicy& p) {
         // Both the limit and the proxy are bad; the limits message is expected because the limits
         // are checked before the proxy loop.
         p.account_per_minute = 0;
         p.trusted_proxies = {"x"};
       },
       kLimits},
  };
  for (const auto& c : cases) {
    RatePolicy p = DefaultRatePolicy();
    c.change(p);
    auto s = p.Validate();
    if (*c.error == '\0') {
      EXPECT_TRUE(s.has_value()) << c.name;
    } else {
      ASSERT_FALSE(s.has_value()) << c.name;
      EXPECT_EQ(s.error().text, c.error) << c.name;
    }
  }
}

// Every case starts from a config that passes: default policies, both credentials, a bare HTTPS
// origin, owner 1 and a zero session lifetime.
TEST(GitHubConfig, Table) {
  struct Case {
    const char* name;
    std::function<void(GitHubConfig&)> change;
    const char* error;
  };
  const char kOrigin[] =
      "GitHub auth requires HTTPS origin, client credentials and numeric owner ID";
  const char kTTL[] = "invalid session lifetime";
  // Origin cases show that a port, an IPv6 host and an upper-case scheme pass. An extra "//" path
  // fails, because only "" or "/" is allowed.
  const Case cases[] = {
      {"valid", [](GitHubConfig&) {}, ""},
      {"zero policies are skipped",
       [](GitHubConfig& g) {
         // Value-initialized policies have an empty version and a zero global limit, so Validate
         // skips both.
         g.trust = TrustPolicy{};
         g.rates = RatePolicy{};
       },
       ""},
      {"trust checked when versioned", [](GitHubConfig& g) { g.trust.trusted_daily = 1; },
       "invalid trust policy"},
      {"trust without version skipped",
       [](GitHubConfig& g) {
         g.trust.version.clear();
         g.trust.trusted_daily = 1;
       },
       ""},
      {"rates checked when global set", [](GitHubConfig& g) { g.rates.ip_per_minute = 0; },
       "invalid request limits"},
      {"rates skipped when global is zero",
       [](GitHubConfig& g) {
         // A zero global limit skips the rate checks entirely, so even the proxy "x", which is not
         // a CIDR, is never examined.
         g.rates.global_per_minute = 0;
         g.rates.trusted_proxies = {"x"};
       },
       ""},
      {"trust before rates and origin",
       [](GitHubConfig& g) {
         // Three checks fail here; the trust message wins because the trust policy is checked
         // first.
         g.trust.useful_months = 0;
         g.rates.ip_per_minute = 0;
         g.origin.clear();
       },
       "invalid trust policy"},
      {"origin slash", [](GitHubConfig& g) { g.origin = "https://o.example/"; }, ""},
      {"origin port", [](GitHubConfig& g) { g.origin = "https://o.example:8443"; }, ""},
      {"origin ipv6", [](GitHubConfig& g) { g.origin = "https://[2001:db8::1]"; }, ""},
      {"origin upper scheme", [](GitHubConfig& g) { g.origin = "HTTPS://o.example"; }, ""},
      {"origin http", [](GitHubConfig& g) { g.origin = "http://o.example"; }, kOrigin},
      {"origin path", [](GitHubConfig& g) { g.origin = "https://o.example/app"; }, kOrigin},
      {"origin double slash", [](GitHubConfig& g) { g.origin = "https://o.example//"; }, kOrigin},
      {"origin user", [](GitHubConfig& g) { g.origin = "https://u:p@o.example"; }, kOrigin},
      {"origin query", [](GitHubConfig& g) { g.origin = "https://o.example/?a"; }, kOrigin},
      {"origin fragment", [](GitHubConfig& g) { g.origin = "https://o.example#top"; }, kOrigin},
      {"origin no host", [](GitHubConfig& g) { g.origin = "https:///"; }, kOrigin},
      {"origin not a url", [](GitHubConfig& g) { g.origin = "o.example"; }, kOrigin},
      {"no client id", [](GitHubConfig& g) { g.client_id.clear(); }, kOrigin},
      {"no secret", [](GitHubConfig& g) { g.client_secret.clear(); }, kOrigin},
      {"owner zero", [](GitHubConfig& g) { g.owner_id = 0; }, kOrigin},
      {"owner negative", [](GitHubConfig& g) { g.owner_id = -3; }, kOrigin},
      {"ttl 30 days", [](GitHubConfig& g) { g.session_ttl = hours(720); }, ""},
      {"ttl past 30 days", [](GitHubConfig& g) { g.session_ttl = hours(720) + nanoseconds(1); },
       kTTL},
      {"ttl negative", [](GitHubConfig& g) { g.session_ttl = nanoseconds(-1); }, kTTL},
      {"origin before ttl",
       [](GitHubConfig& g) {
         // Both the origin and the lifetime are bad; the origin message wins because the lifetime
         // is checked last.
         g.origin.clear();
         g.session_ttl = nanoseconds(-1);
       },
       kOrigin},
  };
  for (const auto& c : cases) {
    GitHubConfig g;
    g.trust = DefaultTrustPolicy();
    g.rates = DefaultRatePolicy();
    g.client_id = "id";
    g.client_secret = "secret";
    g.origin = "https://o.example";
    g.owner_id = 1;
    c.change(g);
    auto s = g.Validate();
    if (*c.error == '\0') {
      // gtest evaluates the streamed message only when the expectation fails, that is when s holds
      // an error, so error() is read only then.
      EXPECT_TRUE(s.has_value()) << c.name << ": " << s.error().text;
    } else {
      ASSERT_FALSE(s.has_value()) << c.name;
      EXPECT_EQ(s.error().text, c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace tovo::auth

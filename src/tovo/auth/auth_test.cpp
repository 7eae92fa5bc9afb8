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
    std::int64_t want;  // 0: refused
  };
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
      ASSERT_FALSE(got.has_value()) << c.in;
      EXPECT_EQ(got.error().text, kErr) << c.in;
    }
  }
}

TEST(TrustPolicy, DefaultsPass) { EXPECT_TRUE(DefaultTrustPolicy().Validate().has_value()); }

TEST(TrustPolicy, EachRule) {
  struct Case {
    const char* name;
    std::function<void(TrustPolicy&)> change;
    bool ok;
  };
  const Case cases[] = {
      {"no version", [](TrustPolicy& p) { p.Version.clear(); }, false},
      {"baseline zero", [](TrustPolicy& p) { p.BaselineDaily = 0; }, false},
      {"baseline equals established", [](TrustPolicy& p) { p.BaselineDaily = 15; }, true},
      {"baseline above established", [](TrustPolicy& p) { p.BaselineDaily = 16; }, false},
      {"established above trusted", [](TrustPolicy& p) { p.EstablishedDaily = 51; }, false},
      {"all tiers equal",
       [](TrustPolicy& p) { p.BaselineDaily = p.EstablishedDaily = p.TrustedDaily = 7; }, true},
      {"github age zero", [](TrustPolicy& p) { p.GitHubAgeDays = 0; }, false},
      {"active months zero", [](TrustPolicy& p) { p.GitHubActiveMonths = 0; }, false},
      {"window 12", [](TrustPolicy& p) { p.ActivityWindowMonths = 12; }, true},
      {"window 13", [](TrustPolicy& p) { p.ActivityWindowMonths = 13; }, false},
      {"window below active", [](TrustPolicy& p) { p.ActivityWindowMonths = 2; }, false},
      {"window equals active and useful", [](TrustPolicy& p) { p.ActivityWindowMonths = 3; }, true},
      {"window zero", [](TrustPolicy& p) { p.ActivityWindowMonths = 0; }, false},
      {"signal age zero", [](TrustPolicy& p) { p.SignalMaxAge = nanoseconds(0); }, false},
      {"signal age negative", [](TrustPolicy& p) { p.SignalMaxAge = nanoseconds(-1); }, false},
      {"signal age 30 days", [](TrustPolicy& p) { p.SignalMaxAge = hours(720); }, true},
      {"signal age past 30 days",
       [](TrustPolicy& p) { p.SignalMaxAge = hours(720) + nanoseconds(1); }, false},
      {"tovo age zero", [](TrustPolicy& p) { p.TovoAgeDays = 0; }, false},
      {"useful contributions zero", [](TrustPolicy& p) { p.UsefulContributions = 0; }, false},
      {"useful months zero", [](TrustPolicy& p) { p.UsefulMonths = 0; }, false},
      {"useful months equal window", [](TrustPolicy& p) { p.UsefulMonths = 6; }, true},
      {"useful months past window", [](TrustPolicy& p) { p.UsefulMonths = 7; }, false},
  };
  for (const auto& c : cases) {
    TrustPolicy p = DefaultTrustPolicy();
    c.change(p);
    auto s = p.Validate();
    EXPECT_EQ(s.has_value(), c.ok) << c.name;
    if (!s) {
      EXPECT_EQ(s.error().text, "invalid trust policy") << c.name;
    }
  }
}

TEST(RatePolicy, Table) {
  struct Case {
    const char* name;
    std::function<void(RatePolicy&)> change;
    const char* error;  // "" when valid
  };
  const char kLimits[] = "invalid request limits";
  const char kCidr[] = "trusted proxies must be CIDRs";
  const Case cases[] = {
      {"defaults", [](RatePolicy&) {}, ""},
      {"global 1", [](RatePolicy& p) { p.GlobalPerMinute = 1; }, ""},
      {"global 100000", [](RatePolicy& p) { p.GlobalPerMinute = 100000; }, ""},
      {"global 0", [](RatePolicy& p) { p.GlobalPerMinute = 0; }, kLimits},
      {"global 100001", [](RatePolicy& p) { p.GlobalPerMinute = 100001; }, kLimits},
      {"ip 0", [](RatePolicy& p) { p.IPPerMinute = 0; }, kLimits},
      {"ip unbounded above", [](RatePolicy& p) { p.IPPerMinute = 1000000; }, ""},
      {"account 0", [](RatePolicy& p) { p.AccountPerMinute = 0; }, kLimits},
      {"proxies",
       [](RatePolicy& p) {
         p.TrustedProxies = {"10.0.0.0/8", "fd00::/8"};
       },
       ""},
      {"proxy bare address", [](RatePolicy& p) { p.TrustedProxies = {"10.0.0.1"}; }, kCidr},
      {"proxy empty",
       [](RatePolicy& p) {
         p.TrustedProxies = {"10.0.0.0/8", ""};
       },
       kCidr},
      {"limits before proxies",
       [](RatePolicy& p) {
         p.AccountPerMinute = 0;
         p.TrustedProxies = {"x"};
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

TEST(GitHubConfig, Table) {
  struct Case {
    const char* name;
    std::function<void(GitHubConfig&)> change;
    const char* error;
  };
  const char kOrigin[] =
      "GitHub auth requires HTTPS origin, client credentials and numeric owner ID";
  const char kTTL[] = "invalid session lifetime";
  const Case cases[] = {
      {"valid", [](GitHubConfig&) {}, ""},
      {"zero policies are skipped",
       [](GitHubConfig& g) {
         g.Trust = TrustPolicy{};
         g.Rates = RatePolicy{};
       },
       ""},
      {"trust checked when versioned", [](GitHubConfig& g) { g.Trust.TrustedDaily = 1; },
       "invalid trust policy"},
      {"trust without version skipped",
       [](GitHubConfig& g) {
         g.Trust.Version.clear();
         g.Trust.TrustedDaily = 1;
       },
       ""},
      {"rates checked when global set", [](GitHubConfig& g) { g.Rates.IPPerMinute = 0; },
       "invalid request limits"},
      {"rates skipped when global is zero",
       [](GitHubConfig& g) {
         g.Rates.GlobalPerMinute = 0;
         g.Rates.TrustedProxies = {"x"};
       },
       ""},
      {"trust before rates and origin",
       [](GitHubConfig& g) {
         g.Trust.UsefulMonths = 0;
         g.Rates.IPPerMinute = 0;
         g.Origin.clear();
       },
       "invalid trust policy"},
      {"origin slash", [](GitHubConfig& g) { g.Origin = "https://o.example/"; }, ""},
      {"origin port", [](GitHubConfig& g) { g.Origin = "https://o.example:8443"; }, ""},
      {"origin ipv6", [](GitHubConfig& g) { g.Origin = "https://[2001:db8::1]"; }, ""},
      {"origin upper scheme", [](GitHubConfig& g) { g.Origin = "HTTPS://o.example"; }, ""},
      {"origin http", [](GitHubConfig& g) { g.Origin = "http://o.example"; }, kOrigin},
      {"origin path", [](GitHubConfig& g) { g.Origin = "https://o.example/app"; }, kOrigin},
      {"origin double slash", [](GitHubConfig& g) { g.Origin = "https://o.example//"; }, kOrigin},
      {"origin user", [](GitHubConfig& g) { g.Origin = "https://u:p@o.example"; }, kOrigin},
      {"origin query", [](GitHubConfig& g) { g.Origin = "https://o.example/?a"; }, kOrigin},
      {"origin fragment", [](GitHubConfig& g) { g.Origin = "https://o.example#top"; }, kOrigin},
      {"origin no host", [](GitHubConfig& g) { g.Origin = "https:///"; }, kOrigin},
      {"origin not a url", [](GitHubConfig& g) { g.Origin = "o.example"; }, kOrigin},
      {"no client id", [](GitHubConfig& g) { g.ClientID.clear(); }, kOrigin},
      {"no secret", [](GitHubConfig& g) { g.ClientSecret.clear(); }, kOrigin},
      {"owner zero", [](GitHubConfig& g) { g.OwnerID = 0; }, kOrigin},
      {"owner negative", [](GitHubConfig& g) { g.OwnerID = -3; }, kOrigin},
      {"ttl 30 days", [](GitHubConfig& g) { g.SessionTTL = hours(720); }, ""},
      {"ttl past 30 days", [](GitHubConfig& g) { g.SessionTTL = hours(720) + nanoseconds(1); },
       kTTL},
      {"ttl negative", [](GitHubConfig& g) { g.SessionTTL = nanoseconds(-1); }, kTTL},
      {"origin before ttl",
       [](GitHubConfig& g) {
         g.Origin.clear();
         g.SessionTTL = nanoseconds(-1);
       },
       kOrigin},
  };
  for (const auto& c : cases) {
    GitHubConfig g;
    g.Trust = DefaultTrustPolicy();
    g.Rates = DefaultRatePolicy();
    g.ClientID = "id";
    g.ClientSecret = "secret";
    g.Origin = "https://o.example";
    g.OwnerID = 1;
    c.change(g);
    auto s = g.Validate();
    if (*c.error == '\0') {
      EXPECT_TRUE(s.has_value()) << c.name << ": " << s.error().text;
    } else {
      ASSERT_FALSE(s.has_value()) << c.name;
      EXPECT_EQ(s.error().text, c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace tovo::auth

/*
 * Builds the default trust and rate policies of the GitHub sign-in mode, parses the owner ID and
 * checks each settings struct. GitHubConfig::Validate runs its checks in a fixed order and returns
 * the first failure: the trust policy, then the rates, then the origin and credentials, then the
 * session lifetime. A trust policy with an empty version counts as absent and is skipped, and so
 * does a rate policy whose global limit is zero.
 */
#include "tovo/auth/auth.h"

#include "base/netaddr.h"
#include "base/text.h"
#include "base/uri.h"

namespace tovo::auth {
namespace {

using std::chrono::hours;

// Inclusive upper bound, 720 hours, shared by the trust policy's signal age and the session
// lifetime.
constexpr auto kThirtyDays = hours(30 * 24);

}  // namespace

TrustPolicy DefaultTrustPolicy() {
  TrustPolicy p;
  p.version = "tovo-trust-v1";
  p.baseline_daily = 3;
  p.established_daily = 15;
  p.trusted_daily = 50;
  p.github_age_days = 90;
  p.github_active_months = 3;
  p.activity_window_months = 6;
  p.signal_max_age = hours(168);
  p.tovo_age_days = 30;
  p.useful_contributions = 5;
  p.useful_months = 2;
  return p;
}

RatePolicy DefaultRatePolicy() {
  RatePolicy p;
  p.global_per_minute = 600;
  p.ip_per_minute = 120;
  p.account_per_minute = 30;
  return p;
}

// Whatever base::ParseInteger accepts passes if it is above zero; the tests show "+42" and "007"
// accepted, while " 1", "1e3", "0x10" and 9223372036854775808 (one past INT64_MAX) are refused
// with this one message.
base::Result<std::int64_t> ParseOwnerID(std::string_view text) {
  auto id = base::ParseInteger(text);
  if (!id || *id <= 0) {
    return base::Fail("TOVO_GITHUB_OWNER_ID must be a positive numeric GitHub ID");
  }
  return *id;
}

base::Status TrustPolicy::Validate() const {
  // Every rule must hold at once. Tiers may not decrease (baseline ≤ established ≤ trusted). The
  // window spans 1 to 12 months and covers both the active-month and the useful-month counts. The
  // signal age lies in (0, 30 days].
  bool ok = !version.empty() && 0 < baseline_daily && baseline_daily <= established_daily &&
            established_daily <= trusted_daily && github_age_days > 0 && github_active_months > 0 &&
            1 <= activity_window_months && activity_window_months <= 12 &&
            activity_window_months >= github_active_months && signal_max_age.count() > 0 &&
            signal_max_age <= kThirtyDays && tovo_age_days > 0 && useful_contributions > 0 &&
            0 < useful_months && useful_months <= activity_window_months;
  if (!ok) return base::Fail("invalid trust policy");
  return {};
}

base::Status RatePolicy::Validate() const {
  if (global_per_minute < 1 || global_per_minute > 100000 || ip_per_minute < 1 ||
      account_per_minute < 1) {
    return base::Fail("invalid request limits");
  }
  for (const auto& cidr : trusted_proxies) {
    if (!base::ParseCIDR(cidr)) return base::Fail("trusted proxies must be CIDRs");
  }
  return {};
}

base::Status GitHubConfig::Validate() const {
  if (!trust.version.empty()) {
    if (auto s = trust.Validate(); !s) return s;
  }
  if (rates.global_per_minute != 0) {
    if (auto s = rates.Validate(); !s) return s;
  }
  auto url = base::uri::Parse(origin);
  bool origin_ok = url && url->scheme == "https" && !url->host.empty() && !url->has_userinfo &&
                   !url->has_query && !url->has_fragment && (url->path.empty() || url->path == "/");
  if (!origin_ok || client_id.empty() || client_secret.empty() || owner_id <= 0) {
    return base::Fail("GitHub auth requires HTTPS origin, client credentials and numeric owner ID");
  }
  // Zero is allowed; only a negative lifetime or one past 720 hours fails.
  if (session_ttl.count() < 0 || session_ttl > kThirtyDays) {
    return base::Fail("invalid session lifetime");
  }
  return {};
}

}  // namespace tovo::auth

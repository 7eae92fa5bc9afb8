#include "tovo/auth/auth.h"


#include "base/netaddr.h"
#include "base/text.h"
#include "base/uri.h"

namespace tovo::auth {
namespace {

using std::chrono::hours;

constexpr auto kThirtyDays = hours(30 * 24);

}  // namespace

TrustPolicy DefaultTrustPolicy() {
  TrustPolicy p;
  p.Version = "tovo-trust-v1";
  p.BaselineDaily = 3;
  p.EstablishedDaily = 15;
  p.TrustedDaily = 50;
  p.GitHubAgeDays = 90;
  p.GitHubActiveMonths = 3;
  p.ActivityWindowMonths = 6;
  p.SignalMaxAge = hours(168);
  p.TovoAgeDays = 30;
  p.UsefulContributions = 5;
  p.UsefulMonths = 2;
  return p;
}

RatePolicy DefaultRatePolicy() {
  RatePolicy p;
  p.GlobalPerMinute = 600;
  p.IPPerMinute = 120;
  p.AccountPerMinute = 30;
  return p;
}

base::Result<std::int64_t> ParseOwnerID(std::string_view text) {
  auto id = base::ParseInteger(text);
  if (!id || *id <= 0) {
    return base::Fail("TOVO_GITHUB_OWNER_ID must be a positive numeric GitHub ID");
  }
  return *id;
}

base::Status TrustPolicy::Validate() const {
  bool ok = !Version.empty() && 0 < BaselineDaily && BaselineDaily <= EstablishedDaily &&
            EstablishedDaily <= TrustedDaily && GitHubAgeDays > 0 && GitHubActiveMonths > 0 &&
            1 <= ActivityWindowMonths && ActivityWindowMonths <= 12 &&
            ActivityWindowMonths >= GitHubActiveMonths && SignalMaxAge.count() > 0 &&
            SignalMaxAge <= kThirtyDays && TovoAgeDays > 0 && UsefulContributions > 0 &&
            0 < UsefulMonths && UsefulMonths <= ActivityWindowMonths;
  if (!ok) return base::Fail("invalid trust policy");
  return {};
}

base::Status RatePolicy::Validate() const {
  if (GlobalPerMinute < 1 || GlobalPerMinute > 100000 || IPPerMinute < 1 || AccountPerMinute < 1) {
    return base::Fail("invalid request limits");
  }
  for (const auto& cidr : TrustedProxies) {
    if (!base::ParseCIDR(cidr)) return base::Fail("trusted proxies must be CIDRs");
  }
  return {};
}

base::Status GitHubConfig::Validate() const {
  if (!Trust.Version.empty()) {
    if (auto s = Trust.Validate(); !s) return s;
  }
  if (Rates.GlobalPerMinute != 0) {
    if (auto s = Rates.Validate(); !s) return s;
  }
  auto origin = base::uri::Parse(Origin);
  bool origin_ok = origin && origin->scheme == "https" && !origin->host.empty() &&
                   !origin->has_userinfo && !origin->has_query && !origin->has_fragment &&
                   (origin->path.empty() || origin->path == "/");
  if (!origin_ok || ClientID.empty() || ClientSecret.empty() || OwnerID <= 0) {
    return base::Fail("GitHub auth requires HTTPS origin, client credentials and numeric owner ID");
  }
  if (SessionTTL.count() < 0 || SessionTTL > kThirtyDays) {
    return base::Fail("invalid session lifetime");
  }
  return {};
}

}  // namespace tovo::auth

// Settings of the GitHub sign-in mode of the registry server and their checks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tovo::auth {

// Contributor trust policy: daily quotas per tier and the thresholds between tiers.
struct TrustPolicy {
  std::string version;
  std::int64_t baseline_daily = 0;
  std::int64_t established_daily = 0;
  std::int64_t trusted_daily = 0;
  std::int64_t github_age_days = 0;
  std::int64_t github_active_months = 0;
  std::int64_t activity_window_months = 0;
  std::chrono::nanoseconds signal_max_age{0};
  std::int64_t tovo_age_days = 0;
  std::int64_t useful_contributions = 0;
  std::int64_t useful_months = 0;

  base::Status Validate() const;
};

// Request limits per minute, and the proxies whose forwarded addresses are believed.
struct RatePolicy {
  std::int64_t global_per_minute = 0;
  std::int64_t ip_per_minute = 0;
  std::int64_t account_per_minute = 0;
  std::vector<std::string> trusted_proxies;  // CIDR blocks

  base::Status Validate() const;
};

struct IntakePolicy {
  std::vector<std::string> blocked_terms;
};

struct GitHubConfig {
  TrustPolicy trust;
  RatePolicy rates;
  IntakePolicy intake;
  std::string client_id;
  std::string client_secret;
  std::string origin;  // the server's public origin
  std::int64_t owner_id = 0;
  std::chrono::nanoseconds session_ttl{0};

  base::Status Validate() const;
};

// The policy "tovo-trust-v1": quotas 3, 15 and 50 and its tier thresholds.
TrustPolicy DefaultTrustPolicy();
// 600, 120 and 30 requests per minute, no trusted proxies.
RatePolicy DefaultRatePolicy();

// A base-10 signed 64-bit integer greater than 0.
base::Result<std::int64_t> ParseOwnerID(std::string_view text);

}  // namespace tovo::auth

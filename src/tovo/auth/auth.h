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
  std::string Version;
  std::int64_t BaselineDaily = 0;
  std::int64_t EstablishedDaily = 0;
  std::int64_t TrustedDaily = 0;
  std::int64_t GitHubAgeDays = 0;
  std::int64_t GitHubActiveMonths = 0;
  std::int64_t ActivityWindowMonths = 0;
  std::chrono::nanoseconds SignalMaxAge{0};
  std::int64_t TovoAgeDays = 0;
  std::int64_t UsefulContributions = 0;
  std::int64_t UsefulMonths = 0;

  base::Status Validate() const;
};

// Request limits per minute, and the proxies whose forwarded addresses are believed.
struct RatePolicy {
  std::int64_t GlobalPerMinute = 0;
  std::int64_t IPPerMinute = 0;
  std::int64_t AccountPerMinute = 0;
  std::vector<std::string> TrustedProxies;  // CIDR blocks

  base::Status Validate() const;
};

struct IntakePolicy {
  std::vector<std::string> BlockedTerms;
};

// Placeholder for the server's outgoing HTTP client; the client program never uses one.
struct HTTPClient {};

struct GitHubConfig {
  TrustPolicy Trust;
  RatePolicy Rates;
  IntakePolicy Intake;
  std::string GraphQLURL;
  std::string ClientID;
  std::string ClientSecret;
  std::string Origin;  // the server's public origin
  std::int64_t OwnerID = 0;
  std::chrono::nanoseconds SessionTTL{0};
  std::string AuthorizeURL;
  std::string TokenURL;
  std::string UserURL;
  HTTPClient Client;

  base::Status Validate() const;
};

// The policy "tovo-trust-v1": quotas 3, 15 and 50 and its tier thresholds.
TrustPolicy DefaultTrustPolicy();
// 600, 120 and 30 requests per minute, no trusted proxies.
RatePolicy DefaultRatePolicy();

// A base-10 signed 64-bit integer greater than 0.
base::Result<std::int64_t> ParseOwnerID(std::string_view text);

}  // namespace tovo::auth

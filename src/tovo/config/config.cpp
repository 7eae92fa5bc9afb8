#include "tovo/config/config.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/duration.h"
#include "base/netaddr.h"
#include "base/text.h"
#include "base/uri.h"

namespace tovo::config {
namespace {

using namespace std::chrono_literals;

// Bounds are inclusive. out is written only on success, so a rejected value leaves the default
// untouched; the caller supplies the error text.
bool InRange(std::string_view s, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
  auto v = base::ParseInteger(s);
  if (!v || *v < lo || *v > hi) return false;
  out = *v;
  return true;
}

// Always returns at least one item and keeps empty ones: "" gives {""}, and "a,,b," gives {"a",
// "", "b", ""}. Items are not trimmed.
std::vector<std::string> SplitCommas(std::string_view s) {
  std::vector<std::string> out;
  while (true) {
    std::size_t comma = s.find(',');
    out.emplace_back(s.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    s.remove_prefix(comma + 1);
  }
}

// True only for the exact name localhost or a loopback IP literal; an address that does not split
// into host and port is not loopback.
bool IsLoopbackHost(const std::string& address) {
  auto split = base::SplitHostPort(address);
  if (!split) return false;
  if (split->first == "localhost") return true;
  auto ip = base::ParseIP(split->first);
  return ip && base::IsLoopback(*ip);
}

base::Status LoadGitHub(const std::function<std::string(std::string_view)>& env, Config& cfg) {
  // Parsed first, so a bad owner ID is reported before any other GitHub setting.
  auto owner = auth::ParseOwnerID(env("TOVO_GITHUB_OWNER_ID"));
  if (!owner) return std::unexpected(owner.error());

  auth::GitHubConfig gh;
  gh.client_id = env("TOVO_GITHUB_CLIENT_ID");
  gh.client_secret = env("TOVO_GITHUB_CLIENT_SECRET");
  gh.origin = env("TOVO_PUBLIC_ORIGIN");
  gh.owner_id = *owner;
  gh.trust = auth::DefaultTrustPolicy();
  gh.rates = auth::DefaultRatePolicy();

  // Each override writes straight into the default policy field, and this order decides which bad
  // value is reported first.
  const std::pair<const char*, std::int64_t*> overrides[] = {
      {"TOVO_QUOTA_BASELINE", &gh.trust.baseline_daily},
      {"TOVO_QUOTA_ESTABLISHED", &gh.trust.established_daily},
      {"TOVO_QUOTA_TRUSTED", &gh.trust.trusted_daily},
      {"TOVO_RATE_GLOBAL", &gh.rates.global_per_minute},
      {"TOVO_RATE_IP", &gh.rates.ip_per_minute},
      {"TOVO_RATE_ACCOUNT", &gh.rates.account_per_minute},
  };
  bool custom_quotas = false;
  for (const auto& [name, field] : overrides) {
    std::string value = env(name);
    if (value.empty()) continue;
    if (!InRange(value, 1, 100000, *field)) {
      return base::Fail(std::string(name) + " must be 1..100000");
    }
    // Only quota overrides require a policy version; rate overrides alone do not.
    if (std::string_view(name).starts_with("TOVO_QUOTA_")) custom_quotas = true;
  }

  std::string version = env("TOVO_TRUST_POLICY_VERSION");
  if (custom_quotas && version.empty()) {
    return base::Fail("custom quotas require TOVO_TRUST_POLICY_VERSION");
  }
  if (!version.empty()) gh.trust.version = version;

  // Entries are only trimmed here; Validate judges their form after all overrides are applied.
  if (std::string proxies = env("TOVO_TRUSTED_PROXIES"); !proxies.empty()) {
    for (const auto& item : SplitCommas(proxies)) {
      gh.rates.trusted_proxies.emplace_back(base::TrimSpace(item));
    }
  }

  if (std::string terms = env("TOVO_BLOCKED_TERMS"); !terms.empty()) {
    // The length is checked on the raw value before splitting, and terms keep their spaces and
    // empty entries.
    if (terms.size() > 4096) return base::Fail("TOVO_BLOCKED_TERMS too long");
    gh.intake.blocked_terms = SplitCommas(terms);
  }

  if (auto s = gh.Validate(); !s) return s;
  // Runs only after Validate passes, so an invalid GitHub config is reported first.
  if (!cfg.owner_token.empty()) return base::Fail("TOVO_OWNER_TOKEN is forbidden in github mode");
  if (cfg.database_url.empty()) return base::Fail("GitHub auth requires TOVO_DATABASE_URL");
  cfg.github = std::move(gh);
  return {};
}

}  // namespace

base::Result<Config> Load(const std::function<std::string(std::string_view)>& env) {
  Config cfg;
  cfg.address = "127.0.0.1:8080";
  cfg.timeout = 30s;
  cfg.max_bytes = 1048576;

  if (std::string addr = env("TOVO_ADDR"); !addr.empty()) cfg.address = addr;
  if (!base::SplitHostPort(cfg.address)) return base::Fail("TOVO_ADDR must be host:port");

  cfg.database_url = env("TOVO_DATABASE_URL");
  cfg.model_url = env("TOVO_MODEL_URL");
  cfg.model_token = env("TOVO_MODEL_TOKEN");
  cfg.owner_token = env("TOVO_OWNER_TOKEN");

  if (!cfg.database_url.empty()) {
    auto u = base::uri::Parse(cfg.database_url);
    if (!u || (u->scheme != "postgres" && u->scheme != "postgresql") || u->host.empty()) {
      return base::Fail("TOVO_DATABASE_URL must be a PostgreSQL URL");
    }
  }
  if (!cfg.model_url.empty()) {
    auto u = base::uri::Parse(cfg.model_url);
    if (!u || (u->scheme != "http" && u->scheme != "https") || u->host.empty() || u->has_userinfo ||
        !u->query.empty() || !u->fragment.empty()) {
      return base::Fail(
          "TOVO_MODEL_URL must be an HTTP(S) URL without credentials, query or fragment");
    }
  }

  if (std::string timeout = env("TOVO_TIMEOUT"); !timeout.empty()) {
    auto d = base::ParseDuration(timeout);
    // Zero, negative and anything past five minutes are refused; exactly 5m is allowed.
    if (!d || d->count() <= 0 || *d > std::chrono::nanoseconds(5min)) {
      return base::Fail("TOVO_TIMEOUT must be positive and at most 5m");
    }
    cfg.timeout = *d;
  }

  if (std::string max = env("TOVO_MAX_BYTES"); !max.empty()) {
    if (!InRange(max, 1024, 16777216, cfg.max_bytes)) {
      return base::Fail("TOVO_MAX_BYTES must be 1024..16777216");
    }
  }

  cfg.auth_mode = env("TOVO_AUTH_MODE");
  // Only an unset mode triggers the loopback check; an explicit mode skips it, even one rejected
  // just below.
  if (cfg.auth_mode.empty()) {
    if (!IsLoopbackHost(cfg.address)) {
      return base::Fail("non-loopback listeners require explicit TOVO_AUTH_MODE=github or local");
    }
    cfg.auth_mode = "local";
  }
  if (cfg.auth_mode != "local" && cfg.auth_mode != "github") {
    return base::Fail("TOVO_AUTH_MODE must be local or github");
  }
  if (cfg.auth_mode == "github") {
    if (auto s = LoadGitHub(env, cfg); !s) return std::unexpected(s.error());
  }
  return cfg;
}

}  // namespace tovo::config

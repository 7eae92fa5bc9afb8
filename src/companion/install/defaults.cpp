/*
 * Builds the two default files an installation plans: pretty-printed JSON configuration naming the
 * documentation hosts, manual mode, one private term taken from the home, the default origin and
 * the client path, plus a credentials text.
 */
#include "companion/install/defaults.h"

#include "base/utf8.h"
#include "companion/core/fail.h"
#include "companion/core/json.h"
#include "companion/install/installation_home.h"

namespace companion::install {

base::Result<std::string> DefaultConfig(const std::string& home, const std::string& client_path) {
  // Checked first, so a client path that is not UTF-8 fails before any JSON is built.
  if (!base::utf8::Valid(client_path)) return core::Fail("invalid executable path");
  base::json::Array hosts;
  for (std::string_view host : kDocumentationHosts) hosts.emplace_back(host);
  const base::json::Object config{
      {"documentation_hosts", std::move(hosts)},
      {"mode", "manual"},
      {"private_terms", base::json::Array{PrivateTerm(home)}},
      {"registry", kDefaultOrigin},
      {"tovo_bin", client_path},
  };
  return core::Pretty(config);
}

std::string DefaultCredentials() {
  return "TOVO_URL=" + std::string(kDefaultOrigin) + "\nTOVO_TOKEN=\n";
}

}  // namespace companion::install

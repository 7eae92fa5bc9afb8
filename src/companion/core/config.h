// The companion state: the configuration record read from "config.json" and the
// `App` that the configuration load builds once per process for every command.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/record_fields.h"
#include "companion/core/credentials.h"
#include "companion/core/env.h"

namespace companion::core {

struct Config {
  std::string mode;      // "manual" or "hook"
  std::string registry;  // the registry origin as written (after the credential override)
  std::string tovo_bin;  // absolute path of the client executable
  std::vector<std::string> private_terms;  // as written, untrimmed
  std::vector<std::string> documentation_hosts;

  static constexpr auto kFields = std::tuple{
      base::json::F("mode", &Config::mode, base::json::Presence::Required),
      base::json::F("registry", &Config::registry, base::json::Presence::Required),
      base::json::F("tovo_bin", &Config::tovo_bin, base::json::Presence::Required),
      base::json::F("private_terms", &Config::private_terms, base::json::Presence::Required),
      base::json::F("documentation_hosts", &Config::documentation_hosts,
                    base::json::Presence::Required)};
};

struct App {
  Config config;
  std::string config_file;  // absolute path of the file that was read
  std::string queue;        // the private queue directory beside it
  Pairs env;                // credential pairs handed to every client child
};

// Reads "config.json" strictly: one object with exactly the five members, each
// once and of its type, with only white space around it.
base::Result<Config> DecodeConfig(std::string_view bytes);

// Whether `registry` is an HTTPS origin or HTTP on a loopback host, with no
// credentials, query, fragment or path. Returns its message when it is not.
base::Status CheckOrigin(std::string_view registry);

// The configuration load: path, file, credentials, value checks, queue directory.
base::Result<App> Load(const Env& env);

}  // namespace companion::core

// The registry server's settings, read from the environment and checked at the start of
// every command: a malformed or inconsistent setting makes the command fail.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "tovo/auth/auth.h"

namespace tovo::config {

struct Config {
  std::string auth_mode;  // "local" or "github"
  auth::GitHubConfig github;
  std::string address;  // listening host:port
  std::string database_url;
  std::string model_url;
  std::string model_token;
  std::string owner_token;
  std::chrono::nanoseconds timeout{0};
  std::int64_t max_bytes = 0;
};

// Reads the settings through `env` (a variable's value, "" when unset) and checks them;
// the error is the first rule broken. No message repeats a setting's value.
base::Result<Config> Load(const std::function<std::string(std::string_view)>& env);

}  // namespace tovo::config

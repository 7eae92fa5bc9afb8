// Planning the files of the selected coding agents and the installation record: the
// destinations are read with `Existing`, their bytes come from hosts.h.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "companion/install/writes.h"

namespace companion::install {

// The paths an installation derives from its home.
struct InstallPaths {
  std::string home;
  std::string bin;          // directory for executables
  std::string config;       // the configuration path
  std::string credentials;  // "production.env" beside it
  std::string client;       // "tovo" in bin
  std::string companion;    // "tovo-agent" in bin
  std::string record;       // the installation record

  explicit InstallPaths(const std::string& h);
};

// Plans the skill file and then the host's own file for "codex", "claude" or "pi";
// "none" plans nothing.
base::Status PlanHost(Plan& plan, std::string_view item, const InstallPaths& paths);

// Whether the installation record says that this installer made the installation.
base::Result<bool> OwnedInstallation(const InstallPaths& paths);

}  // namespace companion::install

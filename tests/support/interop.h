// Where the interop tests find their real peers: the node scripts copied into the
// build tree beside a link to the npm packages that the setup installed
// (scripts/interop-deps.sh). The tests install nothing themselves.
#pragma once

#include <filesystem>
#include <string>

#include "support/process.h"

namespace testing_support {

inline const std::filesystem::path kInteropDir = TOVO_INTEROP_DIR;

// "" when node runs under `o` and the packages of the current lock file are
// installed; otherwise what is missing, for the failure message.
inline std::string MissingNodePeers(const ProcessOptions& o) {
  if (RunProcess("/bin/sh", {"-c", "command -v node"}, o).status != 0)
    return "node is not installed";
  const std::string lock = std::string(TOVO_SOURCE_DIR) + "/tests/interop/package-lock.json";
  const auto installed = kInteropDir / "node_modules" / ".installed-lock.json";
  if (!std::filesystem::exists(installed) || ReadFile(installed) != ReadFile(lock)) {
    return "the pinned npm packages are not installed at " +
           (kInteropDir / "node_modules").string() + ": run scripts/deps.sh";
  }
  return "";
}

}  // namespace testing_support

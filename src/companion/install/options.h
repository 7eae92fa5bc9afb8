// The arguments of `tovo-agent install`: the option pairs and the host selection.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace companion::install {

struct InstallOptions {
  std::optional<std::string> hosts;  // the last "--hosts" value
  std::optional<std::string> home;   // the last "--home" value
};

// Reads the arguments in pairs of a name and a value; a name given twice keeps its
// last value.
base::Result<InstallOptions> ReadOptions(std::span<const std::string> arguments);

// Whether a host selection is valid: items between commas, each exactly "codex",
// "claude", "pi" or "none" (not trimmed, none empty), and exactly "none" when
// "none" is among them.
bool ValidSelection(std::string_view selection);

// The items of a valid selection, in the order given.
std::vector<std::string_view> SelectionItems(std::string_view selection);

}  // namespace companion::install

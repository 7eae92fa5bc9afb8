/*
 * Parses the install arguments as name and value pairs and splits a host selection at commas. The
 * selection is then checked item by item, with "none" allowed only when it stands alone.
 */
#include "companion/install/options.h"

#include <algorithm>

#include "companion/core/fail.h"

namespace companion::install {

base::Result<InstallOptions> ReadOptions(std::span<const std::string> arguments) {
  InstallOptions options;
  for (std::size_t i = 0; i < arguments.size(); i += 2) {
    // An odd argument count leaves a name without a value; for example, "--hosts pi --home" fails
    // at i = 2 before the name is checked.
    if (i + 1 == arguments.size()) {
      return core::Fail("install requires --hosts codex,claude,pi|none [--home PATH]");
    }
    if (arguments[i] == "--hosts") {
      options.hosts = arguments[i + 1];
    } else if (arguments[i] == "--home") {
      options.home = arguments[i + 1];
    } else {
      return core::Fail("unknown install option");
    }
  }
  return options;
}

std::vector<std::string_view> SelectionItems(std::string_view selection) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = selection.find(',', start);
    // When no comma remains, comma is npos and the length covers the rest; an empty selection
    // yields one empty item.
    items.push_back(selection.substr(start, comma - start));
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

bool ValidSelection(std::string_view selection) {
  if (selection.empty()) return false;
  const auto items = SelectionItems(selection);
  for (std::string_view item : items) {
    if (item != "codex" && item != "claude" && item != "pi" && item != "none") return false;
  }
  // "none" passes only as the whole selection; "none,none" has only none items but is not equal to
  // "none".
  return std::ranges::find(items, "none") == items.end() || selection == "none";
}

}  // namespace companion::install

#include "tovo/cli/commands.h"

namespace tovo::cli {

// Filled before the entry runs; never changed afterwards.
const std::map<std::string, Handler, std::less<>>& writeCommands() {
  static const std::map<std::string, Handler, std::less<>> table = {
  };
  return table;
}

}  // namespace tovo::cli

#include "tovo/cli/commands.h"

namespace tovo::cli {

const std::map<std::string, Handler, std::less<>>& readCommands() {
  static const std::map<std::string, Handler, std::less<>> table = {
      {"search", search},
  };
  return table;
}

}  // namespace tovo::cli

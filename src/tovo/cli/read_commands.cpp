#include "tovo/cli/commands.h"
#include "tovo/cli/read.h"

namespace tovo::cli {

const std::map<std::string, Handler, std::less<>>& readCommands() {
  static const std::map<std::string, Handler, std::less<>> table = {
      {"search", search},   {"inspect", inspect}, {"compose", compose}, {"explain", explain},
      {"resolve", resolve}, {"context", context}, {"pull", pull},
  };
  return table;
}

}  // namespace tovo::cli

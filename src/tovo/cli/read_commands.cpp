/*
 * Maps each read command word to its handler in one table built on first use; Run looks a word up
 * here only after the write table.
 */
#include "tovo/cli/commands.h"
#include "tovo/cli/read.h"

namespace tovo::cli {

const std::map<std::string, Handler, std::less<>>& ReadCommands() {
  static const std::map<std::string, Handler, std::less<>> table = {
      {"search", SearchCommand},   {"inspect", InspectCommand}, {"compose", ComposeCommand},
      {"explain", ExplainCommand}, {"resolve", ResolveCommand}, {"context", ContextCommand},
      {"pull", PullCommand},
  };
  return table;
}

}  // namespace tovo::cli

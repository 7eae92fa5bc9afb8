#include "tovo/cli/assist.h"
#include "tovo/cli/commands.h"
#include "tovo/cli/draft.h"
#include "tovo/cli/finding.h"
#include "tovo/cli/import.h"
#include "tovo/cli/publish.h"
#include "tovo/cli/review.h"

namespace tovo::cli {

// Filled before the entry runs; never changed afterwards.
const std::map<std::string, Handler, std::less<>>& WriteCommands() {
  static const std::map<std::string, Handler, std::less<>> table = {
      {"import", ImportCommand}, {"publish", PublishCommand}, {"draft", DraftCommand},
      {"review", ReviewCommand}, {"finding", FindingCommand}, {"assist", AssistCommand},
  };
  return table;
}

}  // namespace tovo::cli

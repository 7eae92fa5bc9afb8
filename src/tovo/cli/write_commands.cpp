/*
 * Builds, once, the table that maps each write command name to its handler. import and assist map
 * straight to their handlers. draft, publish, review and finding each get a lambda that passes
 * that command's kSubcommands entry to RunSubcommand. Each entry pairs a flag list, a positional
 * count, an unknown-action message and an action table.
 */
#include "tovo/cli/assist.h"
#include "tovo/cli/commands.h"
#include "tovo/cli/draft.h"
#include "tovo/cli/finding.h"
#include "tovo/cli/import.h"
#include "tovo/cli/publish.h"
#include "tovo/cli/review.h"
#include "tovo/cli/subcommand.h"

namespace tovo::cli {

namespace {

// Flag name lists used as the second member of the kSubcommands entries below; draft and publish
// share the revision flag.
constexpr std::string_view kRevisionFlags[] = {"expected-revision"};
constexpr std::string_view kReviewFlags[] = {"limit", "after-recipe", "after-version",
                                             "after-source"};
constexpr std::string_view kFindingFlags[] = {"key", "status", "severity", "limit", "offset"};

// Every draft action takes kAnyCount because the draft entry's {2, 2} count already requires the
// action word plus one FILE or REF.
constexpr Action kDraftActions[] = {
    {"create", kAnyCount, DraftCreate},
    {"edit", kAnyCount, DraftEdit},
    {"inspect", kAnyCount, DraftInspect},
    {"delete", kAnyCount, DraftDelete},
};

// One action under the empty word, matching the empty unknown-action text in the publish entry;
// publish takes one positional, a file or a ref.
constexpr Action kPublishActions[] = {
    {"", kAnyCount, Publish},
};

// Shared by list and freshness, which both route to ReviewOfRef and need exactly one ref.
constexpr Count kReviewRef{1, 1, "review list/freshness requires exact ref"};
constexpr Action kReviewActions[] = {
    {"add", {1, 1, "review add requires JSON file"}, ReviewAdd},
    {"due", kAnyCount, ReviewDue},
    {"list", kReviewRef, ReviewOfRef},
    {"freshness", kReviewRef, ReviewOfRef},
};

// Shared by submit, transition, correction and fold; the last three all route to FindingChange.
constexpr Count kFindingFile{1, 1, "finding action requires a JSON file"};
constexpr Action kFindingActions[] = {
    {"list", {0, 1, "finding list accepts one exact ref"}, FindingList},
    {"history", {1, 1, "finding history requires an ID"}, FindingHistory},
    {"submit", kFindingFile, FindingSubmit},
    {"transition", kFindingFile, FindingChange},
    {"correction", kFindingFile, FindingChange},
    {"fold", kFindingFile, FindingChange},
};

// The write commands with sub-commands. The count of a command covers all its
// positional arguments and is checked before the action word is looked up.
constexpr Subcommands kSubcommands[] = {
    {"draft",
     kRevisionFlags,
     {2, 2, "draft requires create FILE, edit FILE, inspect REF, or delete REF"},
     "unknown draft action",
     kDraftActions},
    {"publish",
     kRevisionFlags,
     {1, 1, "publish requires a YAML/JSON file or an exact ref with --expected-revision"},
     "",
     kPublishActions},
    {"review",
     kReviewFlags,
     {1, kAnyCount.max, "review requires add FILE, list REF, freshness REF, or due"},
     "unknown review action",
     kReviewActions},
    {"finding",
     kFindingFlags,
     {1, kAnyCount.max,
      "finding requires submit FILE, list [REF], history ID, transition FILE, correction FILE, "
      "or fold FILE"},
     "unknown finding action",
     kFindingActions},
};

}  // namespace

// Filled before the entry runs; never changed afterwards.
const std::map<std::string, Handler, std::less<>>& WriteCommands() {
  // A function-local static is initialised once, even with concurrent first callers; std::less<>
  // lets lookups use a string_view without building a string.
  static const std::map<std::string, Handler, std::less<>> table = [] {
    std::map<std::string, Handler, std::less<>> t = {
        {"import", ImportCommand},
        {"assist", AssistCommand},
    };
    // Capturing `c` by reference is sound because it names an element of a namespace-scope
    // constexpr array, which lives as long as the table.
    for (const Subcommands& c : kSubcommands) {
      t.emplace(std::string(c.command),
                [&c](const base::Context& ctx, CLI& cli) { return RunSubcommand(ctx, cli, c); });
    }
    return t;
  }();
  return table;
}

}  // namespace tovo::cli

/*
 * Uploads a lesson pack. It loads and checks the directory locally, moves every artifact and the
 * manifest hash into one request, posts it to "/imports" and prints the report. --mode chooses
 * preview (the default, no commit), draft (commit) or publish (commit and publish).
 */
#include "tovo/cli/import.h"

#include <string>
#include <utility>

#include "tovo/cli/print.h"
#include "tovo/client/client.h"
#include "tovo/client/records.h"
#include "tovo/importpack/importpack.h"
#include "tovo/importprofile/pack.h"

namespace tovo::cli {

base::Status ImportCommand(const base::Context& ctx, CLI& cli) {
  if (auto st = CheckFlags(cli, {"mode"}); !st) return st;
  if (cli.args.size() != 1) {
    return base::Fail(
        "import requires a pack directory; --mode preview (default), draft, or publish");
  }
  auto pack = importprofile::LoadDirectory(cli.args[0]);
  if (!pack) return std::unexpected(pack.error());

  importpack::Request request;
  request.files.reserve(pack->artifacts.size());
  // The bytes are moved out of the loaded pack rather than copied; the pack's artifacts are not
  // used after this loop.
  for (auto& [path, bytes] : pack->artifacts) {
    request.files.push_back({path, {std::move(bytes)}});
  }
  request.manifest_hash = std::move(pack->manifest_hash);
  // The mode is read only now, so that a broken pack is reported before a bad mode.
  const std::string mode = cli.Flag("mode");
  if (mode == "draft") {
    request.commit = true;
  } else if (mode == "publish") {
    request.commit = true;
    request.publish = true;
  } else if (!mode.empty() && mode != "preview") {
    return base::Fail("invalid import mode");
  }

  importpack::Report report;
  if (auto st = client::Do(*cli.registry_client, ctx, "POST", "/imports", &request, &report); !st)
    return st;
  if (auto st = Print(cli, report); !st) return st;
  // The report is printed before this check, so per-item outcomes reach the user even when a
  // committing import ends incomplete. A preview never fails here.
  if (request.commit && !report.complete) {
    return base::Fail("import incomplete; inspect per-item outcomes and retry identical inputs");
  }
  return {};
}

}  // namespace tovo::cli

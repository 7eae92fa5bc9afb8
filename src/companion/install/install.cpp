/*
 * Runs the install command. The home comes from the options or the user's home and is created
 * first. The host selection comes from --hosts or from one prompted line. Every file then goes
 * into a single Plan before anything is written: the default configuration and credentials with
 * keep, host files through PlanHost, and both programs and the record with replace set only when
 * the existing record says this installer made the installation. WritePlan writes the plan, and
 * the summary is printed last.
 */
#include "companion/install/install.h"

#include "base/directory.h"
#include "base/file.h"
#include "base/text.h"
#include "base/utf8.h"
#include "companion/core/fail.h"
#include "companion/core/home.h"
#include "companion/install/defaults.h"
#include "companion/install/host_plan.h"
#include "companion/install/hosts.h"
#include "companion/install/installation_home.h"
#include "companion/install/options.h"
#include "companion/install/writes.h"

namespace companion::install {

namespace {

std::string_view Presence(const std::string& home, std::string_view name) {
  // Only reports whether the entry exists below the home; the prompt uses it as a hint.
  return base::Exists(base::JoinPath(home, name)) ? "true" : "false";
}

// The two prompt lines, then one line of standard input without white space at
// either end.
base::Result<std::string> AskHosts(const std::string& home, int stdin_fd, base::Sink& err) {
  (void)err.Write("Detected host settings: codex=" + std::string(Presence(home, ".codex")) +
                  ", claude=" + std::string(Presence(home, ".claude")) +
                  ", pi=" + std::string(Presence(home, ".pi")) + "\n" +
                  "Choose hosts (codex,claude,pi), or none:\n");
  // A read failure and a line that is not UTF-8 both give the same error.
  auto line = base::ReadLine(stdin_fd);
  if (!line || !base::utf8::Valid(*line)) return core::Fail("host selection unavailable");
  return std::string(base::TrimSpace(*line));
}

// Plans the two programs of the release: "tovo" beside the running executable and
// the running executable itself.
base::Status PlanPrograms(Plan& plan, const InstallPaths& paths, const std::string& executable,
                          bool owned) {
  constexpr std::string_view kIncomplete =
      "release must contain sibling tovo and tovo-agent executables";
  const AddFlags flags{.replace = owned, .executable = true};
  // The client must sit beside the running executable's path, so both programs of a release are
  // expected in one directory.
  auto client = base::ReadRegularFile(base::JoinPath(base::ParentDir(executable), "tovo"));
  if (!client) return core::Fail(kIncomplete);
  if (auto planned = Add(plan, paths.client, std::move(*client), flags); !planned) {
    return planned;
  }
  // The running file itself, whatever its name and even when its path was replaced.
  auto companion = base::ReadRegularFile("/proc/self/exe");
  if (!companion) return core::Fail(kIncomplete);
  return Add(plan, paths.companion, std::move(*companion), flags);
}

std::string Summary(const InstallPaths& paths, const std::string& selection) {
  return "Installed Tovo client in " + paths.bin + ". Selected hosts: " + selection +
         ". Restart those hosts.\n"
         "Credentials: " +
         paths.credentials +
         " (existing values preserved). Search works without a token.\n"
         "Create a Read and contribute token at " +
         std::string(kDefaultOrigin) +
         "/ui/account when ready to share.\n"
         "Add project identifiers to private_terms before preparing contributions. Automatic "
         "sharing remains opt-in.\n"
         "Ensure " +
         paths.bin + " is on PATH.\n";
}

}  // namespace

base::Status Install(std::span<const std::string> arguments, const core::Env& env, int stdin_fd,
                     base::Sink& out, base::Sink& err) {
  auto user_home = core::Home(env);
  if (!user_home) return std::unexpected(std::move(user_home.error()));
  auto options = ReadOptions(arguments);
  if (!options) return std::unexpected(std::move(options.error()));
  auto home = InstallationHome(options->home.value_or(*user_home));
  if (!home) return std::unexpected(std::move(home.error()));
  // The home is created before the prompt, which looks inside it for the hosts' directories.
  if (auto created = Dir(*home); !created) return created;

  std::string selection;
  if (options->hosts) {
    selection = *options->hosts;
  } else {
    auto typed = AskHosts(*home, stdin_fd, err);
    if (!typed) return std::unexpected(std::move(typed.error()));
    selection = std::move(*typed);
  }
  // One check covers both sources, so a passed selection and a typed one follow the same rule; for
  // example, "none,codex" is refused here.
  if (!ValidSelection(selection)) return core::Fail("select codex,claude,pi or none");

  const InstallPaths paths(*home);
  Plan plan;
  auto config = DefaultConfig(paths.home, paths.client);
  if (!config) return std::unexpected(std::move(config.error()));
  // The keep flag is set only on these two default files; the summary tells the user existing
  // credential values are preserved.
  if (auto planned = Add(plan, paths.config, std::move(*config), {.keep = true}); !planned) {
    return planned;
  }
  if (auto planned = Add(plan, paths.credentials, DefaultCredentials(), {.keep = true}); !planned) {
    return planned;
  }
  // Items are planned in the order typed; a repeated item such as "pi,pi" is planned twice.
  for (std::string_view item : SelectionItems(selection)) {
    if (auto planned = PlanHost(plan, item, paths); !planned) return planned;
  }
  auto executable = base::ExecutablePath();
  if (!executable) return core::Fail("installer executable unavailable");
  // Read before the programs and the record are planned, because its answer sets their replace
  // flag.
  auto owned = OwnedInstallation(paths);
  if (!owned) return std::unexpected(std::move(owned.error()));
  if (auto planned = PlanPrograms(plan, paths, *executable, *owned); !planned) return planned;
  if (auto planned = Add(plan, paths.record, InstallationRecord(), {.replace = *owned}); !planned) {
    return planned;
  }

  // Nothing is written until every planning step has succeeded; an earlier failure returns with
  // the plan unused.
  if (auto written = WritePlan(plan, paths.home); !written) return written;
  // A failed summary write is reported as an error even though the files are already written.
  if (!out.Write(Summary(paths, selection))) return core::Fail("stdout unavailable");
  return {};
}

}  // namespace companion::install

/*
 * Turns one host selection item into planned writes. A fixed table gives each agent a skill path
 * and its own file below the home. The skill text is planned first, then either the fixed Pi
 * extension or the host file merged with the companion's entry. Merges read the current file
 * through Existing and plan a replacing write. InstallPaths derives every destination from the
 * home. OwnedInstallation reads the installation record, and its answer decides whether earlier
 * files may be replaced.
 */
#include "companion/install/host_plan.h"

#include "base/file.h"
#include "companion/install/hosts.h"

namespace companion::install {

namespace {

using Merge = base::Result<std::optional<std::string>> (*)(std::optional<std::string_view>,
                                                           std::string_view, std::string_view);

// A host configuration file, merged with the companion's entry and replaced.
base::Status PlanMerged(Plan& plan, const std::string& path, Merge merge,
                        const InstallPaths& paths) {
  auto previous = Existing(path);
  if (!previous) return std::unexpected(std::move(previous.error()));
  std::optional<std::string_view> bytes;
  // An absent file is passed to the merge as nullopt, which tells it to build the file from
  // nothing.
  if (*previous) bytes = **previous;
  auto merged = merge(bytes, paths.companion, paths.config);
  if (!merged) return std::unexpected(std::move(merged.error()));
  // A nullopt merge result means the file already holds an equal entry, so no write is planned.
  if (!*merged) return {};
  return AddRead(plan, path, std::move(*previous), std::move(**merged), {.replace = true});
}

struct Host {
  std::string_view item;
  std::string_view skill;  // below the home
  std::string_view file;   // the host's own file below the home
  // Selects the branch in PlanHost: null plans the fixed extension text, and anything else reads
  // and merges the existing file.
  Merge merge;             // null: the Pi extension, the same bytes everywhere
};

constexpr Host kHosts[] = {
    {"codex", ".agents/skills/tl/SKILL.md", ".codex/config.toml", MergeCodex},
    {"claude", ".claude/skills/tl/SKILL.md", ".claude.json", MergeClaude},
    {"pi", ".pi/agent/skills/tl/SKILL.md", ".pi/agent/extensions/tovo.ts", nullptr},
};

}  // namespace

// Initialisation follows declaration order, so bin is set before client and companion join onto
// it.
InstallPaths::InstallPaths(const std::string& h)
    : home(h),
      bin(base::JoinPath(h, ".local/bin")),
      config(base::JoinPath(h, ".config/tovo-agent/config.json")),
      credentials(base::JoinPath(h, ".config/tovo-agent/production.env")),
      client(base::JoinPath(bin, "tovo")),
      companion(base::JoinPath(bin, "tovo-agent")),
      record(base::JoinPath(h, ".config/tovo-agent/installed.json")) {}

base::Status PlanHost(Plan& plan, std::string_view item, const InstallPaths& paths) {
  for (const Host& host : kHosts) {
    if (host.item != item) continue;
    const std::string skill = base::JoinPath(paths.home, host.skill);
    // Planned without flags, unlike the merged host file, which is planned with replace.
    if (auto planned = Add(plan, skill, SkillText(paths.companion), {}); !planned) {
      return planned;
    }
    const std::string file = base::JoinPath(paths.home, host.file);
    if (!host.merge) return Add(plan, file, std::string(PiExtension()), {});
    return PlanMerged(plan, file, host.merge, paths);
  }
  // An item matching no entry, such as "none", plans nothing and succeeds.
  return {};
}

base::Result<bool> OwnedInstallation(const InstallPaths& paths) {
  auto previous = Existing(paths.record);
  if (!previous) return std::unexpected(std::move(previous.error()));
  std::optional<std::string_view> bytes;
  if (*previous) bytes = **previous;
  // An absent record reaches RecordOwned as nullopt rather than as an error.
  return RecordOwned(bytes);
}

}  // namespace companion::install

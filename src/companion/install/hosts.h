// What the installer plans for each coding agent: the skill file, the host's own
// registration of the companion (Claude and Codex MCP entries, the Pi extension)
// and the installation record. These functions only compute bytes; reading the
// destinations and planning the writes is the guarded-write layer's job.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace companion::install {

// The skill text with its one placeholder filled with `companion_path`.
std::string SkillText(std::string_view companion_path);

// The Pi extension module, the same text on every installation.
std::string_view PiExtension();

// The Claude file with the companion's "tovo" entry merged in. `existing` is the
// file's bytes, or nullopt when the file is absent. Returns nullopt when the file
// already holds an equal entry (nothing to plan), the new bytes otherwise, or a
// message ("invalid JSON", "invalid Claude configuration", ...).
base::Result<std::optional<std::string>> MergeClaude(std::optional<std::string_view> existing,
                                                     std::string_view companion_path,
                                                     std::string_view config_path);

// The same for the Codex file: every existing byte is kept and the companion's
// standard tables are added as text.
base::Result<std::optional<std::string>> MergeCodex(std::optional<std::string_view> existing,
                                                    std::string_view companion_path,
                                                    std::string_view config_path);

// Whether an installation record (nullopt: absent) was written by this
// installer; "invalid JSON" when it is not one JSON value.
base::Result<bool> RecordOwned(std::optional<std::string_view> existing);

// The installation record's bytes.
std::string InstallationRecord();

}  // namespace companion::install

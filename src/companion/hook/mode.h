// `tovo-agent mode manual|hook`: switches the configured mode by rewriting the
// configuration file through a private temporary file and a rename.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "companion/core/config.h"

namespace companion::hook {

// The temporary file beside `config_file`: its name with the extension replaced by
// the process id and ".tmp" (config.json becomes config.4711.tmp), or with "." and
// that text appended when the name has no extension.
std::string ModeTempPath(std::string_view config_file, long pid);

// Reads the configuration file again, sets its "mode" to `word` ("manual" or "hook")
// and keeps every other member as read. Returns
// {"automatic_publication": word == "hook", "mode": word}.
base::Result<base::json::Value> Mode(const core::App& app, std::string_view word);

}  // namespace companion::hook

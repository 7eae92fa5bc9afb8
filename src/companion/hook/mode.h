// `tovo-agent mode manual|hook`: switches the configured mode by rewriting the
// configuration file through a private temporary file, named uniquely, and a rename.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "companion/core/config.h"

namespace companion::hook {

// The start of the temporary file's name beside `config_file`: its name without the
// extension, and "." (config.json gives "config.", which becomes config.4711-<ns>.tmp
// in process 4711); the whole name and "." when it has no extension.
std::string ModeTempPrefix(std::string_view config_file);

// Reads the configuration file again, sets its "mode" to `word` ("manual" or "hook")
// and keeps every other member as read. Returns
// {"automatic_publication": word == "hook", "mode": word}.
base::Result<base::json::Value> Mode(const core::App& app, std::string_view word);

}  // namespace companion::hook

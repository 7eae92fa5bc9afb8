/*
 * Switches the configured mode: the configuration file is read again and parsed, its "mode" member
 * is set, and the whole object is written back pretty-printed through a temporary file named after
 * the configuration file itself.
 */
#include "companion/hook/mode.h"

#include "base/file.h"
#include "companion/core/fail.h"
#include "companion/core/files.h"
#include "companion/core/json.h"

namespace companion::hook {

namespace json = base::json;

std::string ModeTempPrefix(std::string_view config_file) {
  // With no "/", rfind gives npos and npos + 1 wraps to 0, so the whole string is the name:
  // "config.json" gives "config.".
  std::string_view name = config_file.substr(config_file.rfind('/') + 1);
  const auto dot = name.rfind('.');
  // A dot at index 0 belongs to the name, not to an extension: "/d/.hidden" gives ".hidden.",
  // while "/d/x." drops its empty extension and gives "x.".
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  std::string out(name);
  out += '.';
  return out;
}

base::Result<json::Value> Mode(const core::App& app, std::string_view word) {
  auto bytes = core::Bounded(app.config_file);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto config = core::Parse(*bytes);
  if (!config) return std::unexpected(std::move(config.error()));
  // Another process may have replaced the file since this one loaded it; a file
  // that holds no object any more is left alone.
  if (!config->is_object()) return core::Fail("invalid companion configuration");
  config->as_object().insert_or_assign("mode", json::Value(word));

  const std::string prefix = ModeTempPrefix(app.config_file);
  if (auto saved =
          core::PrivateWriteWhole(app.config_file, core::Pretty(*config), base::Placement::kReplace,
                                  "cannot save mode", base::TempName{prefix, ".tmp"});
      !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return json::Object{{"automatic_publication", word == "hook"}, {"mode", word}};
}

}  // namespace companion::hook

#include "companion/hook/mode.h"

#include <unistd.h>

#include "base/directory.h"
#include "companion/core/fail.h"
#include "companion/core/files.h"
#include "companion/core/json.h"

namespace companion::hook {

namespace json = base::json;

std::string ModeTempPath(std::string_view config_file, long pid) {
  const auto slash = config_file.rfind('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view name = config_file.substr(name_start);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  std::string out(config_file.substr(0, name_start));
  out += name;
  out += '.';
  out += std::to_string(pid);
  out += ".tmp";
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

  const std::string temp = ModeTempPath(app.config_file, static_cast<long>(::getpid()));
  if (auto written = core::PrivateWrite(temp, core::Pretty(*config)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  if (!base::Rename(temp, app.config_file)) return core::Fail("cannot save mode");
  return json::Object{{"automatic_publication", word == "hook"}, {"mode", word}};
}

}  // namespace companion::hook

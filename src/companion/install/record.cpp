/*
 * Builds the JSON record that marks an installation as this installer's, and recognises such a
 * record. A record is owned only when it parses and its installer member is exactly the string
 * tovo-agent. No record means not owned, and text that does not parse is an error.
 */
#include <string>

#include "companion/core/fail.h"
#include "companion/core/json.h"
#include "companion/install/hosts.h"

namespace companion::install {

namespace json = base::json;

base::Result<bool> RecordOwned(std::optional<std::string_view> existing) {
  if (!existing) return false;
  auto value = core::Parse(*existing);
  if (!value) return std::unexpected(value.error());
  const json::Value* installer = value->find("installer");
  return installer != nullptr && installer->is_string() && installer->as_string() == "tovo-agent";
}

std::string InstallationRecord() {
  return core::Pretty(json::Object{{"installer", "tovo-agent"}, {"version", "0.1.0"}});
}

}  // namespace companion::install

// The credentials file: any content of "production.env", with or without the
// environment's overrides, gives credential pairs or one of the fixed messages.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "companion/core/credentials.h"
#include "support.h"

using fuzz::Check;

// Checks that reading the credentials file gives either credential pairs or one of six fixed
// messages, with the environment's values always taking precedence. The first input byte is a bit
// set of overrides: bit 1 sets TOVO_URL to an HTTPS origin, bit 2 sets TOVO_TOKEN, and bit 4 sets
// TOVO_URL empty, replacing bit 1's value. For example, 5 leaves TOVO_URL as "". The remaining
// bytes become "production.env" beside the config path. A successful result has at most two pairs,
// in strictly ascending name order. A token that came from the file must be empty or valid.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::set<std::string> kMessages = {
      "invalid credential file",
      "credential file requires literal KEY=value lines",
      "unknown or duplicate credential key",
      "credential values must be literal, unquoted and contain no whitespace",
      "invalid Tovo token format",
      "registry override requires an explicit token override",
  };
  const std::string& dir = fuzz::ScratchDir();
  // The first byte chooses which overrides the environment brings.
  const unsigned char choice = size > 0 ? data[0] : 0;
  fuzz::WritePrivate(dir + "/production.env", fuzz::Text(data, size).substr(size > 0 ? 1 : 0));
  std::map<std::string, std::string, std::less<>> vars;
  if (choice & 1) vars["TOVO_URL"] = "https://registry.example";
  if (choice & 2) vars["TOVO_TOKEN"] = "tl_environment";
  if (choice & 4) vars["TOVO_URL"] = "";

  auto pairs = companion::core::Credentials(dir + "/config.json", companion::core::TableEnv(vars));
  if (!pairs) {
    Check(kMessages.contains(pairs.error().text), "a fixed credentials message");
    return 0;
  }
  Check(pairs->size() <= 2, "at most two pairs");
  for (std::size_t i = 0; i < pairs->size(); ++i) {
    const auto& [name, value] = (*pairs)[i];
    Check(name == "TOVO_TOKEN" || name == "TOVO_URL", "only the two names");
    if (i > 0) Check((*pairs)[i - 1].first < name, "names in ascending order, once each");
    if (name == "TOVO_TOKEN" && !(choice & 2)) {
      Check(value.empty() || companion::core::ValidFileToken(value), "a file token is valid");
    }
    if (auto it = vars.find(name); it != vars.end()) {
      Check(value == it->second, "the environment wins");
    }
  }
  return 0;
}

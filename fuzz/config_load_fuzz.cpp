// The configuration load: any content of "config.json" gives the companion state or
// one of the fixed messages, and the strict decoding agrees with the load.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "companion/core/config.h"
#include "support.h"

using fuzz::Check;

// Checks that configuration loading either yields a consistent companion state or fails with a
// fixed message, whatever the config file holds. The input is written as a private "config.json"
// in the per-process scratch directory, replacing the previous run's file. It is then read two
// ways: strictly decoded from the text, and loaded through an environment whose only variable,
// TOVO_AGENT_CONFIG, points at that file. When the load fails, its message must be one of the five
// listed, and must equal the decoder's message if decoding also failed. When the load succeeds,
// the decoded and loaded values must agree.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::set<std::string> kMessages = {
      "invalid companion configuration",
      "configure mode, private terms and public documentation hosts",
      "invalid registry origin",
      "registry must be an HTTPS origin or loopback HTTP, without credentials",
      "tovo_bin must be an absolute trusted executable path",
  };
  const std::string& dir = fuzz::ScratchDir();
  const std::string path = dir + "/config.json";
  const std::string_view text = fuzz::Text(data, size);
  fuzz::WritePrivate(path, text);
  auto decoded = companion::core::DecodeConfig(text);
  auto app = companion::core::Load(companion::core::TableEnv({{"TOVO_AGENT_CONFIG", path}}));
  if (!app) {
    Check(kMessages.contains(app.error().text), "a fixed configuration message");
    if (!decoded) Check(app.error().text == decoded.error().text, "decoding fails first");
    return 0;
  }
  Check(decoded.has_value(), "a loaded file decodes");
  Check(app->config.mode == "manual" || app->config.mode == "hook", "a known mode");
  Check(app->config.registry == decoded->registry, "the registry as written");
  Check(app->config.private_terms == decoded->private_terms, "the terms as written");
  Check(app->config.tovo_bin.starts_with('/'), "an absolute client path");
  Check(companion::core::CheckOrigin(app->config.registry).has_value(), "a checked origin");
  Check(app->config_file == path && app->queue == dir + "/tovo-agent-queue", "the paths");
  return 0;
}

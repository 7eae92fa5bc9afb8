/*
 * Builds the per-process App from the configuration file. The path comes from the environment, the
 * bounded file is decoded strictly, and the credential pairs are read and may replace the
 * registry. The values are then checked in a fixed order, and the queue directory beside the file
 * is created or verified. Each step returns its first failure message, so a file with several
 * faults reports only the earliest.
 */
#include "companion/core/config.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/file.h"
#include "base/record.h"
#include "base/text.h"
#include "base/whatwg_url.h"
#include "companion/core/fail.h"
#include "companion/core/files.h"
#include "companion/core/home.h"
#include "companion/core/json.h"

namespace companion::core {

namespace {

constexpr std::string_view kInvalidConfig = "invalid companion configuration";

bool Blank(std::string_view term) { return base::TrimSpace(term).empty(); }

base::Result<std::string> PrepareQueue(const std::string& config_file) {
  const std::string queue = base::JoinPath(base::ParentDir(config_file), "tovo-agent-queue");
  // MakeDirectory runs only when the status lookup fails, so an entry that already exists falls
  // through to the checks below. A dangling symbolic link fails both the lookup and the create.
  if (!base::PathStatus(queue) && !base::MakeDirectory(queue, 0700)) {
    return Fail("cannot create private queue");
  }
  // The status is taken without following a symbolic link, so a link to a real directory fails the
  // S_ISDIR check.
  auto st = base::LinkStatus(queue);
  if (!st) return Fail("queue unavailable");
  if (!S_ISDIR(st->st_mode)) return Fail("queue must be a private directory");
  // Any group or other bit refuses the queue; an owner-only mode such as 0500 still passes,
  // because only the group and other bits are tested.
  if ((st->st_mode & 0077) != 0) return Fail("queue must have mode 700");
  return queue;
}

}  // namespace

base::Result<Config> DecodeConfig(std::string_view bytes) {
  json::ReadOptions options = ParseOptions();
  // Duplicate members are refused on top of the shared parse options.
  options.refuse_duplicates = true;
  auto v = json::Read(bytes, options);
  Config c;
  if (!v || !json::Decode(*v, c, json::Reading::Strict)) return Fail(kInvalidConfig);
  return c;
}

base::Status CheckOrigin(std::string_view registry) {
  auto url = base::whatwg::Parse(registry);
  if (!url) return Fail("invalid registry origin");
  const bool loopback = url->host && (*url->host == "localhost" || *url->host == "127.0.0.1" ||
                                      *url->host == "[::1]");
  const bool scheme_ok = url->scheme == "https" || (url->scheme == "http" && loopback);
  if (!scheme_ok || !url->username.empty() || !url->password.empty() || url->query ||
      url->fragment || url->path != "/") {
    return Fail("registry must be an HTTPS origin or loopback HTTP, without credentials");
  }
  return {};
}

base::Result<App> Load(const Env& env) {
  auto path = ConfigPath(env);
  if (!path) return std::unexpected(std::move(path.error()));
  if (!path->starts_with('/')) return Fail("TOVO_AGENT_CONFIG must be absolute");
  auto bytes = Bounded(*path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto config = DecodeConfig(*bytes);
  if (!config) return std::unexpected(std::move(config.error()));
  auto pairs = Credentials(*path, env);
  if (!pairs) return std::unexpected(std::move(pairs.error()));

  // Only a non-empty TOVO_URL replaces the configured registry; an empty one keeps it.
  for (const auto& [name, value] : *pairs) {
    if (name == "TOVO_URL" && !value.empty()) {
      config->registry = value;
      break;
    }
  }
  // The mode test comes first, so a wrong mode hides a bad registry. Blank trims before testing,
  // so a term made only of spaces fails while the stored term stays untrimmed.
  if ((config->mode != "hook" && config->mode != "manual") || config->private_terms.empty() ||
      std::ranges::any_of(config->private_terms, Blank) || config->documentation_hosts.empty()) {
    return Fail("configure mode, private terms and public documentation hosts");
  }
  if (auto origin = CheckOrigin(config->registry); !origin) {
    return std::unexpected(std::move(origin.error()));
  }
  if (!config->tovo_bin.starts_with('/')) {
    return Fail("tovo_bin must be an absolute trusted executable path");
  }
  // The queue is touched last, only after every value check has passed.
  auto queue = PrepareQueue(*path);
  if (!queue) return std::unexpected(std::move(queue.error()));
  return App{std::move(*config), std::move(*path), std::move(*queue), std::move(*pairs)};
}

}  // namespace companion::core

/*
 * Reads the credentials: an optional production.env beside the configuration file, parsed line by
 * line into at most one TOVO_URL and one TOVO_TOKEN, with the environment's values then laid over
 * them. The file may be absent, but when present it must pass the bounded private-file read and
 * every line must be a literal KEY=value. The result is the pairs token first, holding only the
 * names that were set somewhere.
 */
#include "companion/core/credentials.h"

#include <cerrno>
#include <optional>

#include "base/file.h"
#include "base/text.h"
#include "base/tokens.h"
#include "base/utf8.h"
#include "companion/core/fail.h"
#include "companion/core/files.h"

namespace companion::core {

namespace {

constexpr std::string_view kUrl = "TOVO_URL";
constexpr std::string_view kToken = "TOVO_TOKEN";

// An environment value counts only when it is set and valid UTF-8.
std::optional<std::string> EnvValue(const Env& env, std::string_view name) {
  auto v = env(name);
  // A set value that is not valid UTF-8 becomes unset, so it neither replaces the file value nor
  // counts for the override rule below.
  if (v && !base::utf8::Valid(*v)) return std::nullopt;
  return v;
}

bool TokenByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

struct FileEntries {
  std::optional<std::string> url;
  std::optional<std::string> token;
};

base::Result<FileEntries> ReadEntries(std::string_view text) {
  if (!base::utf8::Valid(text)) return Fail("invalid credential file");
  FileEntries entries;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    std::string_view raw = text.substr(0, lf);
    // The last line needs no newline: when none is left, the rest of the text is taken and the
    // loop ends.
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    // The CR of a CRLF ending is white space, so trimming removes it.
    std::string_view line = base::TrimSpace(raw);
    // Trimming first lets an indented # start a comment too.
    if (line.empty() || line.front() == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
      return Fail("credential file requires literal KEY=value lines");
    // The key is not trimmed, so a space before = makes an unknown key.
    std::string_view key = line.substr(0, eq);
    std::optional<std::string>* slot = key == kUrl     ? &entries.url
                                       : key == kToken ? &entries.token
                                                       : nullptr;
    // A slot that is already filled refuses a second line for the same key, even when the first
    // value was empty.
    if (!slot || slot->has_value()) return Fail("unknown or duplicate credential key");
    std::string_view value = base::TrimSpace(line.substr(eq + 1));
    // The value is trimmed first, so only white space inside it, or a quote, dollar sign,
    // semicolon, backslash or backtick anywhere in it, refuses it.
    if (value.find_first_of("\"$';\\`") != std::string_view::npos || base::HasSpace(value)) {
      return Fail("credential values must be literal, unquoted and contain no whitespace");
    }
    // An empty token is allowed; the format check applies only to a non-empty one.
    if (key == kToken && !value.empty() && !ValidFileToken(value)) {
      return Fail("invalid Tovo token format");
    }
    slot->emplace(value);
  }
  return entries;
}

}  // namespace

bool ValidFileToken(std::string_view token) {
  // The length must be 3 to 256 bytes and the member-token check must pass; after that, every byte
  // must be an ASCII letter, digit, underscore or hyphen.
  if (token.size() < 3 || token.size() > 256 || !base::IsMemberToken(token)) return false;
  for (unsigned char c : token) {
    if (!TokenByte(c)) return false;
  }
  return true;
}

base::Result<Pairs> Credentials(const std::string& config_path, const Env& env) {
  const std::string dir = base::ParentDir(config_path);
  if (dir.empty()) return Fail("invalid config path");
  const std::string path = base::JoinPath(dir, "production.env");

  FileEntries file;
  // Absence is the only status failure that is not an error; any other reason, such as a parent
  // that is a plain file, refuses.
  if (auto st = base::LinkStatus(path); !st) {
    if (st.error().sys_errno != ENOENT) return Fail("credential file unavailable");
  } else {
    auto bytes = Bounded(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto entries = ReadEntries(*bytes);
    if (!entries) return std::unexpected(std::move(entries.error()));
    file = std::move(*entries);
  }

  const auto env_url = EnvValue(env, kUrl);
  const auto env_token = EnvValue(env, kToken);
  // A file token goes only to the registry the file names, unless the environment
  // brings its own token.
  if (!env_token && file.token && !file.token->empty() && env_url && !env_url->empty() &&
      file.url != env_url) {
    return Fail("registry override requires an explicit token override");
  }
  // Presence, not emptiness, decides: an empty environment value still replaces the file's value.
  if (env_url) file.url = env_url;
  if (env_token) file.token = env_token;

  // The token is pushed before the URL so that the pairs stay in ascending name order.
  Pairs pairs;
  if (file.token) pairs.emplace_back(kToken, *file.token);
  if (file.url) pairs.emplace_back(kUrl, *file.url);
  return pairs;
}

}  // namespace companion::core

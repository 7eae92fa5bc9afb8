/*
 * Normalises an installation home and derives its default private term. The home's longest
 * existing prefix is replaced by its canonical form, and the components that do not exist yet are
 * kept as given.
 */
#include "companion/install/installation_home.h"

#include <algorithm>
#include <vector>

#include "base/directory.h"
#include "base/file.h"
#include "base/text.h"
#include "base/utf8.h"
#include "companion/core/fail.h"

namespace companion::install {

namespace {

// "/" and the first `count` components.
std::string Prefix(const std::vector<std::string>& parts, std::size_t count) {
  std::string path = "/";
  for (std::size_t i = 0; i < count; ++i) path = base::JoinPath(path, parts[i]);
  return path;
}

}  // namespace

base::Result<std::string> InstallationHome(const std::string& candidate) {
  const std::vector<std::string> parts = base::PathComponents(candidate);
  // A ".." is refused because components past the existing prefix are appended without being
  // resolved.
  if (!candidate.starts_with('/') || std::ranges::find(parts, "..") != parts.end()) {
    return core::Fail("install home must be an absolute path without parent traversal");
  }
  // The nearest ancestor whose status can be taken, starting with the path itself.
  std::size_t existing = parts.size();
  // Example: for "/srv/new/dir" where only "/srv" exists, existing falls from 3 to 1, "/srv" is
  // canonicalised, then "new" and "dir" are appended.
  while (!base::Exists(Prefix(parts, existing))) {
    // Reached only when even "/" cannot be found, since Prefix with a count of zero is "/".
    if (existing == 0) return core::Fail("invalid home");
    --existing;
  }
  auto home = base::CanonicalPath(Prefix(parts, existing));
  if (!home) return core::Fail("cannot resolve home");
  for (std::size_t i = existing; i < parts.size(); ++i) *home = base::JoinPath(*home, parts[i]);
  return std::move(*home);
}

std::string PrivateTerm(const std::string& home) {
  const auto parts = base::PathComponents(home);
  if (parts.empty()) return "private-user";
  const std::string& last = parts.back();
  // A term of only white space is replaced, but surrounding spaces on a real name are kept, so " a
  // " stays " a ".
  if (!base::utf8::Valid(last) || base::TrimSpace(last).empty()) return "private-user";
  return last;
}

}  // namespace companion::install

// Planning one write: what `Add` appends for a destination, given what it holds.
#include "companion/core/fail.h"
#include "companion/install/writes.h"

namespace companion::install {

base::Status AddRead(Plan& plan, const std::string& path, std::optional<std::string> previous,
                     std::string content, AddFlags flags) {
  if (previous) {
    // A kept destination, or one already holding these bytes, needs no write, so it gets neither a
    // change nor a backup.
    if (flags.keep || *previous == content) return {};
    if (!flags.replace) return core::Fail("existing file conflicts; left unchanged: " + path);
  }
  // An absent destination reaches here with nullopt as its previous bytes, so the write phase
  // expects no file there.
  plan.push_back(Change{path, std::move(previous), std::move(content), flags.executable});
  return {};
}

base::Status Add(Plan& plan, const std::string& path, std::string content, AddFlags flags) {
  auto previous = Existing(path);
  // A read failure from Existing is passed on unchanged, and nothing is planned.
  if (!previous) return std::unexpected(std::move(previous.error()));
  return AddRead(plan, path, std::move(*previous), std::move(content), flags);
}

}  // namespace companion::install

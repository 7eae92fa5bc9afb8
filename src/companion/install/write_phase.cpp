// The write phase: every destination rechecked against the plan, then each change
// written after its backup, and the written ones undone, last first, on a failure.

#include "base/clock.h"
#include "base/file.h"
#include "base/process.h"
#include "companion/core/fail.h"
#include "companion/install/directories.h"
#include "companion/install/writes.h"

namespace companion::install {

namespace {

// Puts the first `count` changes back as they were, the last first. Failures are
// passed over: the undo restores what it can and reports nothing.
void Undo(const Plan& plan, std::size_t count) {
  for (std::size_t i = count; i-- > 0;) {
    const Change& change = plan[i];
    if (change.previous) {
      (void)Atomic(change.path, *change.previous, change.executable);
      continue;
    }
    if (auto dir = OpenParent(change.path)) {
      (void)base::RemoveAt(dir->get(), BaseName(change.path), false);
    }
  }
}

}  // namespace

base::Status WritePlan(const Plan& plan, const std::string& home) {
  for (const Change& change : plan) {
    auto now = Existing(change.path);
    if (!now) return std::unexpected(std::move(now.error()));
    if (*now != change.previous) {
      return core::Fail("configuration changed during installation; retry");
    }
  }
  const std::string backups = base::JoinPath(home, ".config/tovo-agent/backups/" +
                                                       std::to_string(base::CurrentProcessId()) +
                                                       "-" + base::EpochNanosNow());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Change& change = plan[i];
    if (change.previous) {
      auto saved = Atomic(base::JoinPath(backups, std::to_string(i)), *change.previous, false);
      if (!saved) {
        Undo(plan, i);
        return saved;
      }
    }
    if (auto written = Atomic(change.path, change.content, change.executable); !written) {
      Undo(plan, i);
      return written;
    }
  }
  return {};
}

}  // namespace companion::install

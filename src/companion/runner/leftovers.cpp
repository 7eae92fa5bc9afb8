// Finds and removes the response buffers that killed companions left behind.
#include "companion/runner/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>

#include "base/directory.h"
#include "base/process.h"
#include "companion/core/fail.h"

namespace companion::runner {

namespace {

constexpr std::string_view kPrefix = "call-";

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::chrono::system_clock::time_point LastWritten(const struct stat& st) {
  const auto since_epoch =
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

// Whether an unlocked buffer belongs to no run: the lock is taken just after the
// buffer is made, so a fresh buffer of a running creator may not hold it yet.
bool Leftover(std::string_view name, const struct stat& st,
              std::chrono::system_clock::time_point now) {
  if (now - LastWritten(st) > kLeftoverAge) return true;
  const std::optional<pid_t> creator = BufferCreator(name);
  if (!creator) return false;
  return *creator == base::CurrentProcessId() || !base::ProcessRuns(*creator);
}

}  // namespace

std::optional<pid_t> BufferCreator(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid = name.substr(0, dash);
  if (!AllDigits(pid) || !AllDigits(name.substr(dash + 1))) return std::nullopt;
  pid_t value = 0;
  const auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), value);
  if (error != std::errc() || end != pid.data() + pid.size() || value < 1) return std::nullopt;
  return value;
}

base::Result<base::Fd> HoldBuffer(const std::string& path) {
  auto fd = base::Open(path, O_RDONLY | O_NOFOLLOW);
  if (!fd) return core::Fail("cannot open response buffer");
  // A clean-up holds the lock only while it decides, so the wait is short.
  if (!base::LockExclusive(fd->get(), true)) return core::Fail("cannot open response buffer");
  auto st = base::StatusOf(fd->get());
  if (!st || st->st_nlink == 0) return core::Fail("cannot open response buffer");
  return std::move(*fd);
}

void RemoveLeftoverBuffers(const std::string& queue, std::chrono::system_clock::time_point now) {
  auto names = base::ListDirectory(queue);
  if (!names) return;
  auto dir = base::Open(queue, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!dir) return;
  for (const std::string& name : *names) {
    if (!name.starts_with(kPrefix)) continue;
    // Without following a link, and without waiting on a FIFO in its place.
    auto fd = base::OpenBeneath(dir->get(), name, O_RDONLY | O_NONBLOCK);
    if (!fd) continue;
    auto st = base::StatusOf(fd->get());
    if (!st || !S_ISREG(st->st_mode)) continue;
    if (!base::LockExclusive(fd->get(), false)) continue;  // a run holds it
    if (!Leftover(name, *st, now)) continue;
    // Removed only while the name still leads to the file that was judged.
    auto here = base::StatAt(dir->get(), name);
    if (!here || here->st_dev != st->st_dev || here->st_ino != st->st_ino) continue;
    (void)base::RemoveAt(dir->get(), name, false);
  }
}

}  // namespace companion::runner

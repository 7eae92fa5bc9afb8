// Child processes: start a program directly (no shell, no path search) with a clean
// signal state, an explicit environment and redirected standard streams, optionally
// tied to the caller so that it and everything it starts die with the caller; then
// wait for it, with or without blocking, kill it, or poll its pidfd.
#pragma once

#include <sys/types.h>

#include <optional>
#include <span>
#include <string>

#include "base/error.h"

namespace base {

struct SpawnOptions {
  // The child's whole environment, each entry "NAME=value"; nothing is inherited.
  std::span<const std::string> env;
  // Descriptors that become the child's standard input, output and error; -1
  // leaves the parent's stream in place. Every other descriptor is closed.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // The child's working directory; empty keeps the parent's.
  std::string cwd;
  // Ties the child to the calling thread: the child starts in a process group of its
  // own, asks the kernel for SIGKILL when the caller ends, and a small guard process
  // in the same group kills the whole group then, so that whatever the child starts
  // dies too. Kill signals the whole group, and reaping the child ends what is left
  // of the group. The caller must be single-threaded or spawn from a thread that
  // lives as long as the child.
  bool tied = false;
};

// How a child ended: its exit status, or the signal that killed it.
struct ExitStatus {
  int code = 0;    // exit status when `signal` is 0
  int signal = 0;  // the terminating signal, 0 for a normal exit

  bool Success() const { return signal == 0 && code == 0; }
};

// A started child. It is never killed or waited for behind the caller's back: a
// child dropped before it was reaped stays the caller's to collect (a tied one keeps
// its guard, so it still dies with the caller).
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }
  // Readable once the child has ended; -1 where the system offers no pidfd.
  int pidfd() const { return pidfd_; }

  // Reaps the child if it has ended; nullopt while it runs. For a tied child, the
  // rest of its group is killed and the guard reaped before this returns.
  Result<std::optional<ExitStatus>> TryWait();
  // Blocks until the child has ended and reaps it, as TryWait does.
  Result<ExitStatus> Wait();
  // Sends `signal` to the child, or to its whole group when it is tied, unless it has
  // been reaped already.
  Status Kill(int signal);

 private:
  friend Result<Child> Spawn(const std::string&, std::span<const std::string>, const SpawnOptions&);
  Child(pid_t pid, int pidfd, pid_t guard) : pid_(pid), pidfd_(pidfd), guard_(guard) {}

  // Kills what is left of a tied child's group and reaps its guard.
  void EndGroup();

  pid_t pid_ = -1;  // -1 once reaped
  int pidfd_ = -1;
  // The guard of a tied child, whose process id is also the group's; -1 otherwise.
  // Unreaped while the child is, so the group's number cannot pass to another.
  pid_t guard_ = -1;
};

// Starts `program`, an absolute or relative path used as given, with `args` after
// argv[0] (which is the program path). The child starts with every signal at its
// default disposition and none blocked. A program, argument or environment entry
// holding a zero byte is refused before anything starts, and so is a program that
// cannot be executed.
Result<Child> Spawn(const std::string& program, std::span<const std::string> args,
                    const SpawnOptions& options);

// Whether a process numbered `pid` exists in the caller's view (one that has ended
// but is not yet reaped counts); false for a number below 1.
bool ProcessRuns(pid_t pid);

// The calling process's id.
pid_t CurrentProcessId();

}  // namespace base

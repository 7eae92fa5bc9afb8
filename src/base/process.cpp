// Child processes through posix_spawn, watched through a pidfd.
#include "base/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace base {

namespace {

// Direct system calls: glibc 2.36 declares its pidfd wrappers without C linkage.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int PidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

bool HoldsZero(const std::string& s) { return s.find('\0') != std::string::npos; }

ExitStatus Decode(int status) {
  if (WIFSIGNALED(status)) return ExitStatus{0, WTERMSIG(status)};
  return ExitStatus{WEXITSTATUS(status), 0};
}

// Releases posix_spawn's attribute and file-action objects on every path.
struct SpawnState {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  bool attr_ready = false;
  bool actions_ready = false;
  std::vector<int> fds;  // parent-side copies of the redirected descriptors

  ~SpawnState() {
    if (attr_ready) posix_spawnattr_destroy(&attr);
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
    for (int fd : fds) ::close(fd);
  }
};

}  // namespace

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (pidfd_ >= 0) ::close(pidfd_);
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
  }
  return *this;
}

Child::~Child() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

Result<std::optional<ExitStatus>> Child::TryWait() {
  if (pid_ < 0) return Fail("child already reaped");
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Fail("cannot wait for child");
  if (got == 0) return std::optional<ExitStatus>();
  pid_ = -1;
  return std::optional<ExitStatus>(Decode(status));
}

Result<ExitStatus> Child::Wait() {
  if (pid_ < 0) return Fail("child already reaped");
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Fail("cannot wait for child");
  pid_ = -1;
  return Decode(status);
}

Status Child::Kill(int signal) {
  if (pid_ < 0) return Fail("child already reaped");
  // Through the pidfd the signal cannot reach another process that took over the
  // number, even where the child was reaped by someone else.
  const int rc = pidfd_ >= 0 ? PidfdSendSignal(pidfd_, signal) : ::kill(pid_, signal);
  if (rc != 0) return Fail("cannot signal child");
  return {};
}

Result<Child> Spawn(const std::string& program, std::span<const std::string> args,
                    const SpawnOptions& options) {
  if (HoldsZero(program) || HoldsZero(options.cwd)) return Fail("zero byte in child argument");
  for (const std::string& a : args) {
    if (HoldsZero(a)) return Fail("zero byte in child argument");
  }
  for (const std::string& e : options.env) {
    if (HoldsZero(e)) return Fail("zero byte in child argument");
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(options.env.size() + 1);
  for (const std::string& e : options.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  SpawnState s;
  if (posix_spawnattr_init(&s.attr) != 0) return Fail("cannot start child");
  s.attr_ready = true;
  if (posix_spawn_file_actions_init(&s.actions) != 0) return Fail("cannot start child");
  s.actions_ready = true;

  // The parent may ignore signals (the companion ignores SIGPIPE) or block some;
  // neither may reach the program it starts.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  if (posix_spawnattr_setsigdefault(&s.attr, &all) != 0 ||
      posix_spawnattr_setsigmask(&s.attr, &none) != 0 ||
      posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) != 0) {
    return Fail("cannot start child");
  }

  // Each redirected stream is first copied above 2 in the parent, so that no
  // redirection can overwrite the source of another, and a source that already is
  // the target still loses its close-on-exec flag in the child.
  const int sources[3] = {options.stdin_fd, options.stdout_fd, options.stderr_fd};
  for (int target = 0; target < 3; ++target) {
    if (sources[target] < 0) continue;
    const int copy = ::fcntl(sources[target], F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return Fail("cannot start child");
    s.fds.push_back(copy);
    if (posix_spawn_file_actions_adddup2(&s.actions, copy, target) != 0) {
      return Fail("cannot start child");
    }
  }
  if (!options.cwd.empty() &&
      posix_spawn_file_actions_addchdir_np(&s.actions, options.cwd.c_str()) != 0) {
    return Fail("cannot start child");
  }
  // Only the three standard streams pass to the child.
  if (posix_spawn_file_actions_addclosefrom_np(&s.actions, 3) != 0) {
    return Fail("cannot start child");
  }

  pid_t pid = -1;
  // posix_spawn, not posix_spawnp: the program path is used as given. A program
  // that cannot be executed is reported here, its short-lived child already reaped.
  if (posix_spawn(&pid, program.c_str(), &s.actions, &s.attr, argv.data(), envp.data()) != 0) {
    return Fail("cannot start child");
  }
  // The child is ours until reaped, so its number cannot be reused before this.
  // Without pidfds (an old kernel), callers fall back to timed waits.
  return Child(pid, PidfdOpen(pid));
}

}  // namespace base

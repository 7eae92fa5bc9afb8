// Child processes through fork and execve, watched through a pidfd. fork rather
// than posix_spawn because a tied child must ask for its parent-death signal
// between the two, which posix_spawn has no attribute for.
#include "base/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

pid_t Reap(pid_t pid, int* status) {
  pid_t got;
  do {
    got = ::waitpid(pid, status, 0);
  } while (got < 0 && errno == EINTR);
  return got;
}

// Everything the child needs, made before the fork: after it, the child calls only
// async-signal-safe functions.
struct Plan {
  const char* program;
  char** argv;
  char** envp;
  int sources[3];   // parent-side copies above 2 of the redirected streams, or -1
  const char* cwd;  // null keeps the parent's
  pid_t parent;
  pid_t group;    // the tied child's group, or 0
  int report_fd;  // where the child writes errno when it cannot run the program
  int open_max;
};

// Closes every descriptor from `from` except `keep`.
void CloseFrom(int from, int keep, int open_max) {
  if (keep >= from) {
    if (keep > from && ::close_range(from, keep - 1, 0) != 0) {
      for (int fd = from; fd < keep; ++fd) ::close(fd);
    }
    from = keep + 1;
  }
  if (::close_range(from, UINT_MAX, 0) != 0) {
    for (int fd = from; fd < open_max; ++fd) ::close(fd);
  }
}

[[noreturn]] void ReportAndExit(const Plan& plan) {
  const int error = errno;
  ssize_t w = ::write(plan.report_fd, &error, sizeof error);
  (void)w;
  ::_exit(127);
}

// In the child: the group and the parent-death signal first, then the streams, the
// directory, the signal state, and the program.
[[noreturn]] void RunProgram(const Plan& plan) {
  if (plan.group > 0) {
    if (::setpgid(0, plan.group) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
      ReportAndExit(plan);
    // The caller may have ended before the request took effect.
    if (::getppid() != plan.parent) ::_exit(127);
  }
  for (int target = 0; target < 3; ++target) {
    if (plan.sources[target] >= 0 && ::dup2(plan.sources[target], target) != target)
      ReportAndExit(plan);
  }
  if (plan.cwd != nullptr && ::chdir(plan.cwd) != 0) ReportAndExit(plan);
  // Only the three standard streams pass to the program; the report descriptor
  // closes at exec.
  CloseFrom(3, plan.report_fd, plan.open_max);
  // The parent may ignore signals (the companion ignores SIGPIPE) or block some;
  // neither may reach the program it starts.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) (void)::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  ReportAndExit(plan);
}

// In the guard: a group of its own, the parent-death signal, then a wait for it; on
// it the whole group is killed, the guard included. Every signal stays blocked, so
// only SIGKILL (from the caller ending the group) ends it otherwise.
[[noreturn]] void GuardGroup(pid_t parent, int ready_fd, int open_max) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGHUP);
  CloseFrom(0, ready_fd, open_max);
  if (::getppid() != parent) ::kill(0, SIGKILL);
  const char ready = 1;
  ssize_t w = ::write(ready_fd, &ready, 1);
  (void)w;
  ::close(ready_fd);
  sigset_t hup;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  while (::sigwaitinfo(&hup, nullptr) != SIGHUP) {
  }
  ::kill(0, SIGKILL);
  ::_exit(0);
}

// Blocks every signal for the caller while children are made, so that no handler of
// the caller runs in a child, and restores the mask on every path.
class BlockSignals {
 public:
  BlockSignals() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old_);
  }
  ~BlockSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  BlockSignals(const BlockSignals&) = delete;
  BlockSignals& operator=(const BlockSignals&) = delete;

 private:
  sigset_t old_;
};

// A pipe whose ends close on every path. Both ends lie above 2, so that no
// redirection of a standard stream in the child can overwrite them.
struct Pipe {
  int fd[2] = {-1, -1};
  bool Open() {
    if (::pipe2(fd, O_CLOEXEC) != 0) return false;
    for (int& end : fd) {
      if (end > 2) continue;
      const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
      ::close(end);
      end = moved;
      if (end < 0) return false;
    }
    return true;
  }
  void CloseWrite() {
    if (fd[1] >= 0) ::close(fd[1]);
    fd[1] = -1;
  }
  ~Pipe() {
    if (fd[0] >= 0) ::close(fd[0]);
    CloseWrite();
  }
};

// Reads up to `size` bytes, retrying after EINTR; the count read, short at the end.
std::size_t ReadFully(int fd, void* buf, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t r = ::read(fd, static_cast<char*>(buf) + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// Starts the guard of a tied child; its process id, or -1.
pid_t StartGuard(int open_max) {
  Pipe ready;
  if (!ready.Open()) return -1;
  const pid_t parent = ::getpid();
  const pid_t guard = ::fork();
  if (guard == 0) GuardGroup(parent, ready.fd[1], open_max);
  if (guard < 0) return -1;
  ready.CloseWrite();
  char byte = 0;
  if (ReadFully(ready.fd[0], &byte, 1) != 1) {
    int status = 0;
    (void)Reap(guard, &status);
    return -1;
  }
  return guard;
}

// Kills a guard's group and reaps the guard.
void EndGuard(pid_t guard) {
  ::kill(-guard, SIGKILL);
  int status = 0;
  (void)Reap(guard, &status);
}

}  // namespace

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      guard_(std::exchange(other.guard_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (pidfd_ >= 0) ::close(pidfd_);
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    guard_ = std::exchange(other.guard_, -1);
  }
  return *this;
}

Child::~Child() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

void Child::EndGroup() {
  if (guard_ < 0) return;
  EndGuard(guard_);
  guard_ = -1;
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
  EndGroup();
  return std::optional<ExitStatus>(Decode(status));
}

Result<ExitStatus> Child::Wait() {
  if (pid_ < 0) return Fail("child already reaped");
  int status = 0;
  if (Reap(pid_, &status) < 0) return Fail("cannot wait for child");
  pid_ = -1;
  EndGroup();
  return Decode(status);
}

Status Child::Kill(int signal) {
  if (pid_ < 0) return Fail("child already reaped");
  // The group's number is held by the unreaped guard. Through the pidfd the signal
  // cannot reach another process that took over the number, even where the child
  // was reaped by someone else.
  int rc;
  if (guard_ >= 0) {
    rc = ::kill(-guard_, signal);
  } else {
    rc = pidfd_ >= 0 ? PidfdSendSignal(pidfd_, signal) : ::kill(pid_, signal);
  }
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

  // Each redirected stream is first copied above 2 in the parent, so that no
  // redirection can overwrite the source of another, and a source that already is
  // the target still loses its close-on-exec flag in the child.
  struct Copies {
    int fd[3] = {-1, -1, -1};
    ~Copies() {
      for (int f : fd) {
        if (f >= 0) ::close(f);
      }
    }
  } copies;
  const int sources[3] = {options.stdin_fd, options.stdout_fd, options.stderr_fd};
  for (int target = 0; target < 3; ++target) {
    if (sources[target] < 0) continue;
    copies.fd[target] = ::fcntl(sources[target], F_DUPFD_CLOEXEC, 3);
    if (copies.fd[target] < 0) return Fail("cannot start child");
  }
  const long open_max = ::sysconf(_SC_OPEN_MAX);
  const int limit = open_max > 0 && open_max < INT_MAX ? static_cast<int>(open_max) : 1024;

  const BlockSignals blocked;
  pid_t guard = -1;
  if (options.tied) {
    guard = StartGuard(limit);
    if (guard < 0) return Fail("cannot start child");
  }
  Pipe report;
  if (!report.Open()) {
    if (guard > 0) EndGuard(guard);
    return Fail("cannot start child");
  }
  const Plan plan{program.c_str(),
                  argv.data(),
                  envp.data(),
                  {copies.fd[0], copies.fd[1], copies.fd[2]},
                  options.cwd.empty() ? nullptr : options.cwd.c_str(),
                  ::getpid(),
                  guard > 0 ? guard : 0,
                  report.fd[1],
                  limit};
  const pid_t pid = ::fork();
  if (pid == 0) RunProgram(plan);
  if (pid < 0) {
    if (guard > 0) EndGuard(guard);
    return Fail("cannot start child");
  }
  report.CloseWrite();
  // The report pipe closes at exec without a word; an errno on it means the program
  // could not be run, and that child is reaped here.
  int error = 0;
  if (ReadFully(report.fd[0], &error, sizeof error) != 0) {
    int status = 0;
    (void)Reap(pid, &status);
    if (guard > 0) EndGuard(guard);
    return Fail("cannot start child");
  }
  // The child is ours until reaped, so its number cannot be reused before this.
  // Without pidfds (an old kernel), callers fall back to timed waits.
  return Child(pid, PidfdOpen(pid), guard);
}

pid_t CurrentProcessId() { return ::getpid(); }

bool ProcessRuns(pid_t pid) {
  if (pid < 1) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace base

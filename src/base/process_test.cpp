// Child processes: arguments and environment as given, redirections, a clean signal
// state, only the standard streams inherited, exit and signal results, the pidfd.
#include "base/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace base {
namespace {

// A scratch file that the child's output goes to, read back after the child ended.
class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/tovo-process-XXXXXX";
    fd_ = ::mkstemp(name);
    path_ = name;
  }
  ~Scratch() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  std::string Text() const {
    std::ifstream f(path_, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

 private:
  int fd_;
  std::string path_;
};

// Runs `/bin/sh -c script` with `env`, stdout into a scratch file; returns the output.
std::string Shell(const std::string& script, const std::vector<std::string>& env = {},
                  const std::vector<std::string>& extra = {}) {
  Scratch out;
  std::vector<std::string> args{"-c", script, "sh"};
  args.insert(args.end(), extra.begin(), extra.end());
  SpawnOptions o;
  o.env = env;
  o.stdout_fd = out.fd();
  auto child = Spawn("/bin/sh", args, o);
  EXPECT_TRUE(child) << (child ? "" : child.error().text);
  if (!child) return "";
  auto status = child->Wait();
  EXPECT_TRUE(status && status->Success());
  return out.Text();
}

TEST(Spawn, PassesArgumentsAndExactlyTheGivenEnvironment) {
  EXPECT_EQ(Shell(R"(printf '[%s]' "$@"; echo; tr '\0' '\n' < /proc/$$/environ)",
                  {"B=2", "A=x y", "C="}, {"one", "", "two words", "-x"}),
            "[one][][two words][-x]\nB=2\nA=x y\nC=\n");
}

TEST(Spawn, ChildStartsWithDefaultSignalsAndAnEmptyMask) {
  // The parent ignores SIGPIPE and a real-time signal and blocks SIGUSR1; none of
  // that reaches the child.
  struct sigaction ignore = {}, old_pipe, old_rt;
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  ASSERT_EQ(sigaction(SIGRTMIN + 1, &ignore, &old_rt), 0);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &block, &old_mask), 0);
  const std::string text = Shell("exec grep -E '^Sig(Ign|Blk):' /proc/self/status");
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGRTMIN + 1, &old_rt, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  unsigned long long blocked = 0, ignored = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx", &blocked, &ignored), 2)
      << text;
  EXPECT_EQ(blocked, 0u);
  // glibc's posix_spawn leaves its own internal signals (those below SIGRTMIN
  // beyond 31) ignored; every glibc program installs its handlers for them at start.
  unsigned long long internal = 0;
  for (int sig = 32; sig < SIGRTMIN; ++sig) internal |= 1ull << (sig - 1);
  EXPECT_EQ(ignored & ~internal, 0u);
}

TEST(Spawn, OnlyTheStandardStreamsPassToTheChild) {
  const int leaked = ::dup(2);  // no close-on-exec flag
  ASSERT_GE(leaked, 3);
  const std::string fd = std::to_string(leaked);
  EXPECT_EQ(Shell("test -e /proc/self/fd/" + fd + " && echo open || echo closed"), "closed\n");
  ::close(leaked);
}

TEST(Spawn, RedirectsStreamsEvenWhenSourcesCross) {
  // stdin from a file and stdout to another, given as descriptors 1 and 0 of a
  // child whose redirections would clobber each other if done in place.
  Scratch in, out;
  ASSERT_EQ(::write(in.fd(), "payload", 7), 7);
  ASSERT_EQ(::lseek(in.fd(), 0, SEEK_SET), 0);
  const int saved_in = ::dup(0), saved_out = ::dup(1);
  ASSERT_EQ(::dup2(out.fd(), 0), 0);
  ASSERT_EQ(::dup2(in.fd(), 1), 1);
  SpawnOptions o;
  o.stdin_fd = 1;
  o.stdout_fd = 0;
  o.stderr_fd = 0;
  const std::vector<std::string> args{"-c", "cat; echo err >&2"};
  auto child = Spawn("/bin/sh", args, o);
  ::dup2(saved_in, 0);
  ::dup2(saved_out, 1);
  ::close(saved_in);
  ::close(saved_out);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->Wait());
  EXPECT_EQ(out.Text(), "payloaderr\n");
}

TEST(Spawn, RunsInTheGivenDirectory) {
  Scratch out;
  SpawnOptions o;
  o.stdout_fd = out.fd();
  o.cwd = "/usr";
  const std::vector<std::string> args{"-c", "pwd"};
  auto child = Spawn("/bin/sh", args, o);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->Wait());
  EXPECT_EQ(out.Text(), "/usr\n");
}

TEST(Spawn, RefusesWhatCannotStart) {
  const std::vector<std::string> ok{"-c", "true"};
  const std::vector<std::string> zero_arg{"-c", std::string("true\0x", 6)};
  const std::vector<std::string> zero_env{std::string("A=b\0c", 5)};
  struct Case {
    std::string program;
    const std::vector<std::string>* args;
    const std::vector<std::string>* env;
  } cases[] = {
      {"/nonexistent/tovo", &ok, nullptr},
      {"/etc/passwd", &ok, nullptr},  // not executable
      {"/tmp", &ok, nullptr},         // a directory
      {"sh", &ok, nullptr},           // no search of the executable path
      {std::string("/bin/sh\0x", 9), &ok, nullptr},
      {"/bin/sh", &zero_arg, nullptr},
      {"/bin/sh", &ok, &zero_env},
  };
  for (const Case& c : cases) {
    SpawnOptions o;
    if (c.env) o.env = *c.env;
    auto child = Spawn(c.program, *c.args, o);
    EXPECT_FALSE(child) << c.program;
  }
}

TEST(Child, ReportsExitStatusAndSignal) {
  const std::vector<std::string> exit3{"-c", "exit 3"};
  auto a = Spawn("/bin/sh", exit3, {});
  ASSERT_TRUE(a);
  auto sa = a->Wait();
  ASSERT_TRUE(sa);
  EXPECT_EQ(sa->code, 3);
  EXPECT_EQ(sa->signal, 0);
  EXPECT_FALSE(sa->Success());

  const std::vector<std::string> self_kill{"-c", "kill -TERM $$"};
  auto b = Spawn("/bin/sh", self_kill, {});
  ASSERT_TRUE(b);
  auto sb = b->Wait();
  ASSERT_TRUE(sb);
  EXPECT_EQ(sb->signal, SIGTERM);
  EXPECT_FALSE(sb->Success());
  // Reaped children are not waited for or signalled again.
  EXPECT_FALSE(b->Wait());
  EXPECT_FALSE(b->TryWait());
  EXPECT_FALSE(b->Kill(SIGKILL));
}

TEST(Child, TryWaitAndKillARunningChild) {
  const std::vector<std::string> args{"-c", "exec sleep 30"};
  auto child = Spawn("/bin/sh", args, {});
  ASSERT_TRUE(child);
  auto running = child->TryWait();
  ASSERT_TRUE(running);
  EXPECT_FALSE(running->has_value());
  ASSERT_TRUE(child->Kill(SIGKILL));
  auto status = child->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
}

TEST(Child, PidfdBecomesReadableWhenTheChildEnds) {
  const std::vector<std::string> args{"-c", "exit 0"};
  auto child = Spawn("/bin/sh", args, {});
  ASSERT_TRUE(child);
  ASSERT_GE(child->pidfd(), 0);
  pollfd p{child->pidfd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, -1), 1);
  auto ended = child->TryWait();
  ASSERT_TRUE(ended);
  ASSERT_TRUE(ended->has_value());
  EXPECT_TRUE((*ended)->Success());
}

// Whether `pid` names a process that has not ended (one that ended but is not yet
// reaped counts as ended).
bool Running(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(f, stat)) return false;
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
  const char state = stat[paren + 2];
  return state != 'Z' && state != 'X';
}

// Waits up to 3 s for every process of `pids` to end.
bool AllEnd(const std::vector<pid_t>& pids) {
  for (int i = 0; i < 300; ++i) {
    bool any = false;
    for (pid_t p : pids) any = any || Running(p);
    if (!any) return true;
    ::usleep(10000);
  }
  return false;
}

// The process ids a tied shell wrote: its own, then its background child's.
std::vector<pid_t> Pids(const Scratch& out) {
  std::vector<pid_t> pids;
  for (int i = 0; i < 300 && pids.size() < 2; ++i) {
    std::istringstream in(out.Text());
    pids.clear();
    for (pid_t p; in >> p;) pids.push_back(p);
    if (pids.size() < 2) ::usleep(10000);
  }
  return pids;
}

constexpr const char* kFamily = "sleep 30 & echo $$ $!; exec sleep 30";

// A tied child sits in a group of its own with its guard; killing it reaches what
// it started, and reaping it ends what is left and the guard, whichever way it ended.
TEST(TiedChild, EndsWithEverythingItStarted) {
  struct Case {
    const char* script;
    bool kill;
    ExitStatus status;
  } cases[] = {
      {kFamily, true, {0, SIGKILL}},
      {"sleep 30 & echo $$ $!; exit 4", false, {4, 0}},
  };
  for (const Case& c : cases) {
    Scratch out;
    SpawnOptions o;
    o.stdout_fd = out.fd();
    o.tied = true;
    const std::vector<std::string> args{"-c", c.script};
    auto child = Spawn("/bin/sh", args, o);
    ASSERT_TRUE(child);
    const std::vector<pid_t> pids = Pids(out);
    ASSERT_EQ(pids.size(), 2u) << out.Text();
    EXPECT_EQ(pids[0], child->pid());
    EXPECT_NE(::getpgid(child->pid()), ::getpgrp());
    EXPECT_EQ(::getpgid(pids[1]), ::getpgid(child->pid()));
    if (c.kill) {
      ASSERT_TRUE(child->Kill(SIGKILL));
    }
    auto status = child->Wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, c.status.code) << c.script;
    EXPECT_EQ(status->signal, c.status.signal) << c.script;
    EXPECT_TRUE(AllEnd(pids)) << c.script;
    // The guard is reaped as well: this process has no child left.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}

// The caller killed outright: its tied child and the child's own child end too.
TEST(TiedChild, DiesWithItsCaller) {
  Scratch out;
  const pid_t caller = ::fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    SpawnOptions o;
    o.stdout_fd = out.fd();
    o.tied = true;
    const std::vector<std::string> args{"-c", kFamily};
    if (!Spawn("/bin/sh", args, o)) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  const std::vector<pid_t> pids = Pids(out);
  ::kill(caller, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(caller, &status, 0), caller);
  ASSERT_EQ(pids.size(), 2u) << out.Text();
  EXPECT_TRUE(AllEnd(pids));
}

TEST(ProcessRuns, TellsLiveFromGone) {
  const std::vector<std::string> args{"-c", "exit 0"};
  auto child = Spawn("/bin/sh", args, {});
  ASSERT_TRUE(child);
  const pid_t pid = child->pid();
  EXPECT_TRUE(ProcessRuns(pid));  // ended or not, it is not reaped yet
  ASSERT_TRUE(child->Wait());
  EXPECT_FALSE(ProcessRuns(pid));
  EXPECT_TRUE(ProcessRuns(::getpid()));
  EXPECT_FALSE(ProcessRuns(0));
  EXPECT_FALSE(ProcessRuns(-1));
}

}  // namespace
}  // namespace base

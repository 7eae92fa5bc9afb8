// Child processes: arguments and environment as given, redirections, a clean signal
// state, only the standard streams inherited, exit and signal results, the pidfd.
#include "base/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
}  // namespace base

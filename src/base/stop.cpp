// The scope's handler records the signal and writes one byte to a self-pipe.
#include "base/stop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace base {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kCount = sizeof kStopSignals / sizeof kStopSignals[0];

volatile sig_atomic_t g_signal = 0;    // the first stop signal of the scope
volatile sig_atomic_t g_wake_fd = -1;  // the scope pipe's writing end
struct sigaction g_old[kCount];
bool g_taken[kCount] = {};

extern "C" void OnStop(int signal) {
  const int saved = errno;  // the interrupted code may be about to read errno
  if (g_signal == 0) g_signal = signal;
  if (g_wake_fd >= 0) {
    const char c = 1;
    ssize_t r = ::write(g_wake_fd, &c, 1);
    (void)r;
  }
  errno = saved;
}

}  // namespace

StopScope::StopScope() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
  g_signal = 0;
  g_wake_fd = pipe_[1];
  struct sigaction sa = {};
  sa.sa_handler = OnStop;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < kCount; ++i) {
    g_taken[i] = false;
    if (::sigaction(kStopSignals[i], nullptr, &g_old[i]) != 0) continue;
    if (g_old[i].sa_handler == SIG_IGN) continue;
    g_taken[i] = ::sigaction(kStopSignals[i], &sa, nullptr) == 0;
  }
}

StopScope::~StopScope() {
  for (int i = 0; i < kCount; ++i) {
    if (g_taken[i]) ::sigaction(kStopSignals[i], &g_old[i], nullptr);
  }
  g_wake_fd = -1;
  if (pipe_[0] >= 0) ::close(pipe_[0]);
  if (pipe_[1] >= 0) ::close(pipe_[1]);
  const int signal = g_signal;
  g_signal = 0;
  if (signal != 0) ::raise(signal);
}

bool StopScope::stopped() const { return g_signal != 0; }

}  // namespace base

// The tests' child runner on base::Spawn: pipes for the three streams, fed and
// drained in one poll loop, with an optional signal sent on a condition.
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/process.h"

namespace testing_support {

// Hands the child the far ends of three pipes and closes the parent's copies. It then polls in one
// loop, feeding stdin and draining both outputs until all three are closed, and finally waits for
// the child.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  // A child that exits before it reads its input closes the pipe under the feeding
  // write: that write fails with EPIPE instead of killing the test.
  static const bool ignore_sigpipe = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)ignore_sigpipe;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> envs;
  for (const auto& [k, v] : options.env) envs.push_back(k + "=" + v);
  // With close_stdin false and no data, the child gets the pipe instead, which reads as end of
  // file once its write end is closed below.
  const bool null_stdin = options.stdin_data.empty() && options.close_stdin;
  const int devnull = null_stdin ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
  base::SpawnOptions spawn;
  spawn.env = envs;
  spawn.stdin_fd = null_stdin ? devnull : in[0];
  // A pipe whose reading end is gone, for a child whose every write must fail.
  int gone[2] = {-1, -1};
  // The out pipe is still made but never given to the child, so its reading end sees end of file
  // at once and r.out stays empty.
  if (options.closed_stdout) {
    if (pipe2(gone, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    close(gone[0]);
  }
  spawn.stdout_fd = options.closed_stdout ? gone[1] : out[1];
  spawn.stderr_fd = err[1];
  spawn.cwd = options.cwd;
  auto child = base::Spawn(program, args, spawn);
  // The parent drops its copies of the child's ends: while a write end of an output pipe stays
  // open here, reading that pipe never reaches end of file and the loop would not end.
  if (devnull >= 0) close(devnull);
  if (gone[1] >= 0) close(gone[1]);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (!child) {
    // As a shell reports a program it cannot run.
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return ProcessResult{127, "", ""};
  }
  // Feed stdin from a writer child-free loop together with reading outputs.
  std::string pending = options.stdin_data;
  std::size_t written = 0;
  if (pending.empty()) {
    close(in[1]);
    in[1] = -1;
  } else {
    // Nonblocking, so when the pipe is full a write returns EAGAIN and the loop goes on reading
    // the outputs instead of stalling.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  ProcessResult r;
  auto start = std::chrono::steady_clock::now();
  bool signalled = false;
  int open_fds = 2;
  while (open_fds > 0 || in[1] >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out[0] >= 0) fds[n++] = {out[0], POLLIN, 0};
    if (err[0] >= 0) fds[n++] = {err[0], POLLIN, 0};
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    if (n == 0) break;
    // The 10 ms timeout lets the signal check below run even when no stream is ready.
    poll(fds, n, 10);
    // Sent at most once. When signal_when is set it decides instead of the delay, and a delay of 0
    // sends the signal on the first pass.
    if (options.signal && !signalled &&
        (options.signal_when ? options.signal_when()
                             : std::chrono::steady_clock::now() - start >=
                                   std::chrono::milliseconds(options.signal_after_ms))) {
      (void)child->Kill(options.signal);
      signalled = true;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        ssize_t w = write(in[1], pending.data() + written, pending.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // Any error other than EAGAIN, such as EPIPE from a child that has exited, drops the rest
        // of the input so that stdin gets closed.
        if (w < 0 && errno != EAGAIN) written = pending.size();
        if (written >= pending.size()) {
          close(in[1]);
          in[1] = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        if (fds[i].fd == out[0])
          out[0] = -1;
        else
          err[0] = -1;
        close(fds[i].fd);
        --open_fds;
        continue;
      }
      (fds[i].fd == out[0] ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
    }
  }
  auto status = child->Wait();
  if (!status) throw std::runtime_error("wait failed");
  // For example, a child killed by SIGKILL (9) gives 137.
  r.status = status->signal ? 128 + status->signal : status->code;
  return r;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tovo-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

// Every error goes into `ec`, so the destructor never throws.
TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only leftovers removable.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}

// A missing or unreadable file reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The open's mode applies only to a new file and is cut by the umask, so fchmod sets exactly
// `mode` on old and new files alike. A failing write ends the loop without an error.
void WriteFile(const std::string& path, const std::string& data, int mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot write " + path);
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t w = write(fd, data.data() + off, data.size() - off);
    if (w <= 0) break;
    off += static_cast<std::size_t>(w);
  }
  fchmod(fd, static_cast<mode_t>(mode));
  close(fd);
}

}  // namespace testing_support

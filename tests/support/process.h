// Runs a program as a child process for integration tests: arguments, an exact
// environment, optional standard input, a working directory; collects both outputs.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // The child's whole environment (nothing is inherited).
  std::map<std::string, std::string> env;
  std::string stdin_data;
  bool close_stdin = true;  // stdin from /dev/null when stdin_data is empty
  std::string cwd;          // "" = the test's working directory
  // Standard output is a pipe whose reading end is already closed, so every write
  // to it fails (and raises SIGPIPE unless the program ignores it).
  bool closed_stdout = false;
  // Signal sent to the child after `signal_after_ms`, or once `signal_when`
  // returns true (polled every 10 ms). 0 = never.
  int signal = 0;
  int signal_after_ms = 0;
  std::function<bool()> signal_when;
};

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// A fresh temporary directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data, int mode = 0644);

}  // namespace testing_support

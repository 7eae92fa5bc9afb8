// A companion home for integration tests: configuration, queue, a stand-in client
// that records how it was started, and runs of the real tovo-agent.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"

namespace testing_support {

class AgentHome {
 public:
  AgentHome() {
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(record);
    ::chmod(dir.c_str(), 0700);
    WriteConfig();
  }

  // Writes config.json with the stand-in client (or `tovo_bin`) as the client.
  void WriteConfig(const std::string& mode = "manual",
                   const std::string& registry = "https://registry.example",
                   const std::string& terms = R"(["acme"])",
                   const std::string& hosts = R"(["docs.example.org"])",
                   const std::string& tovo_bin = "") {
    WriteFile(config,
              R"({"mode":")" + mode + R"(","registry":")" + registry + R"(","tovo_bin":")" +
                  (tovo_bin.empty() ? standin : tovo_bin) + R"(","private_terms":)" + terms +
                  R"(,"documentation_hosts":)" + hosts + "}\n",
              0600);
  }

  // The stand-in client: records its arguments, its environment exactly as it
  // received it, what its three standard streams are and its parent's process id,
  // then runs `body` (shell commands).
  void WriteStandIn(const std::string& body) {
    WriteFile(standin,
              "#!/bin/sh\n"
              "r='" +
                  record +
                  "'\n"
                  "printf '%s\\n' \"$@\" > \"$r/args.tmp\" && mv \"$r/args.tmp\" \"$r/args\"\n"
                  "tr '\\0' '\\n' < /proc/$$/environ > \"$r/env\"\n"
                  "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                  "echo \"$fds\" > \"$r/fds\"\n"
                  "echo $PPID > \"$r/ppid\"\n"
                  "echo $$ > \"$r/pid.tmp\" && mv \"$r/pid.tmp\" \"$r/pid\"\n" +
                  body + "\n",
              0700);
  }

  // What the stand-in recorded in its last run ("" when it did not run).
  std::string Recorded(const std::string& name) const {
    const std::string path = record + "/" + name;
    return ::access(path.c_str(), F_OK) == 0 ? ReadFile(path) : "";
  }
  void ForgetRecords() {
    std::filesystem::remove_all(record);
    std::filesystem::create_directories(record);
  }

  // Runs tovo-agent with HOME and `extra` as its whole environment.
  ProcessResult Agent(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& extra = {},
                      const std::string& stdin_data = "") const {
    ProcessOptions o;
    o.env = extra;
    o.env.emplace("HOME", home);
    o.stdin_data = stdin_data;
    return RunProcess(TOVO_AGENT_BIN, args, o);
  }

  // `Agent`, with tovo-agent started through `wrapper` (a tracer, a limit).
  ProcessResult AgentThrough(const std::vector<std::string>& wrapper,
                             const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& extra = {},
                             const std::string& stdin_data = "") const {
    ProcessOptions o;
    o.env = extra;
    o.env.emplace("HOME", home);
    o.stdin_data = stdin_data;
    std::vector<std::string> argv(wrapper.begin() + 1, wrapper.end());
    argv.push_back(TOVO_AGENT_BIN);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(wrapper.front(), argv, o);
  }

  // Every entry of the queue: name, type and mode bits, and the content of files.
  std::map<std::string, std::string> Queue() const {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(queue, ec)) {
      struct stat st;
      if (::lstat(e.path().c_str(), &st) != 0) continue;
      std::string d = std::to_string(st.st_mode);
      if (S_ISREG(st.st_mode)) d += " " + ReadFile(e.path());
      out[e.path().filename().string()] = d;
    }
    return out;
  }

  TempDir tmp;
  const std::string home = tmp.path() + "/home";
  const std::string dir = home + "/.config/tovo-agent";
  const std::string config = dir + "/config.json";
  const std::string credentials = dir + "/production.env";
  const std::string queue = dir + "/tovo-agent-queue";
  const std::string standin = tmp.path() + "/standin";
  const std::string record = tmp.path() + "/record";
};

// A failing companion command: one line on standard error, status 1, no output.
#define EXPECT_AGENT_FAILS(result, message)                          \
  do {                                                               \
    const auto& r_ = (result);                                       \
    EXPECT_EQ(r_.status, 1) << (message);                            \
    EXPECT_EQ(r_.out, "") << (message);                              \
    EXPECT_EQ(r_.err, "tovo-agent: " + std::string(message) + "\n"); \
  } while (0)

}  // namespace testing_support

// Shorthands for integration tests that run the real `tovo` binary.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/process.h"

namespace testing_support {

// Runs tovo with exactly `env` (plus nothing inherited) against `origin` when given.
inline ProcessResult RunTovo(const std::vector<std::string>& args,
                             std::map<std::string, std::string> env = {},
                             const std::string& cwd = "") {
  ProcessOptions o;
  o.env = std::move(env);
  o.cwd = cwd;
  return RunProcess(TOVO_BIN, args, o);
}

// Runs tovo as RunTovo does, with standard output sent to the file `out_path`
// (such as /dev/full) instead of being collected.
inline ProcessResult RunTovoInto(const std::string& out_path, const std::vector<std::string>& args,
                                 std::map<std::string, std::string> env = {}) {
  ProcessOptions o;
  o.env = std::move(env);
  std::vector<std::string> argv{"-c", "exec \"$0\" \"$@\" >\"$OUT_PATH\"", TOVO_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  o.env["OUT_PATH"] = out_path;
  return RunProcess("/bin/sh", argv, o);
}

// The outcome of a failing command: one line on stderr, status 1, nothing on stdout.
#define EXPECT_TOVO_FAILS(result, message)          \
  do {                                              \
    const auto& r_ = (result);                      \
    EXPECT_EQ(r_.status, 1);                        \
    EXPECT_EQ(r_.out, "");                          \
    EXPECT_EQ(r_.err, std::string(message) + "\n"); \
  } while (0)

}  // namespace testing_support

// The installer's host files read by independent readers: every merged Codex file
// by Python's tomllib, every merged Claude file by Python's json, and the Pi
// extension by the pinned TypeScript compiler (tests/interop). A missing python3,
// node or installed npm package fails these tests: they are the only outside check of these bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "companion/install/hosts.h"
#include "support/interop.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessOptions;
using testing_support::RunProcess;
using testing_support::TempDir;

const fs::path kInterop = fs::path(TOVO_SOURCE_DIR) / "tests" / "interop";
const fs::path kFixtures = fs::path(TOVO_SOURCE_DIR) / "tests" / "fixtures";

// Paths that need escaping in both formats, and characters beyond ASCII.
const std::vector<std::pair<std::string, std::string>> kPaths = {
    {"/home/u/.local/bin/tovo-agent", "/home/u/.config/tovo-agent/config.json"},
    {"/home/a \"q\" \\b/Grüße ✓/tovo-agent", "/tmp/t\tab/\x01\x7f/config.json"},
};

ProcessOptions Options() {
  ProcessOptions o;
  o.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", "/nonexistent"}};
  return o;
}

using Merge = std::function<base::Result<std::optional<std::string>>(
    std::optional<std::string_view>, std::string_view, std::string_view)>;

// Writes the absent file ("-") and each fixture, merged, into `out`, and returns the
// checker's argument pairs BEFORE AFTER.
std::vector<std::string> MergeFixtures(const fs::path& dir, const fs::path& out, const Merge& merge,
                                       const std::string& companion, const std::string& config) {
  std::vector<std::string> pairs;
  auto add = [&](const std::string& name, std::optional<std::string_view> before,
                 const std::string& before_arg) {
    auto merged = merge(before, companion, config);
    ASSERT_TRUE(merged.has_value()) << name << ": " << merged.error().text;
    ASSERT_TRUE(merged->has_value()) << name;
    const std::string after = (out / name).string();
    testing_support::WriteFile(after, **merged, 0600);
    pairs.push_back(before_arg);
    pairs.push_back(after);
  };
  add("absent", std::nullopt, "-");
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string before = testing_support::ReadFile(e.path().string());
    add(e.path().filename().string(), before, e.path().string());
  }
  return pairs;
}

void Check(const std::string& checker, const fs::path& fixtures, const std::string& kind,
           const Merge& merge) {
  const ProcessOptions o = Options();
  ASSERT_EQ(RunProcess("/bin/sh", {"-c", "command -v python3"}, o).status, 0)
      << "python3 is needed to check the " << kind << " files";
  for (const auto& [companion, config] : kPaths) {
    SCOPED_TRACE(companion);
    TempDir tmp;
    const std::vector<std::string> pairs =
        MergeFixtures(fixtures, tmp.path(), merge, companion, config);
    ASSERT_GE(pairs.size(), 8u);
    std::vector<std::string> args = {
        "-c", "exec python3 \"$@\"", "sh", (kInterop / checker).string(), companion, config};
    args.insert(args.end(), pairs.begin(), pairs.end());
    auto checked = RunProcess("/bin/sh", args, o);
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.out, "ok\n") << checked.err;
  }
}

TEST(InstallHostsInterop, CodexFilesReadByTomllib) {
  Check("codex_check.py", kFixtures / "codex", "Codex", companion::install::MergeCodex);
}

TEST(InstallHostsInterop, ClaudeFilesReadByPythonJson) {
  Check("claude_check.py", kFixtures / "claude", "Claude", companion::install::MergeClaude);
}

TEST(InstallHostsInterop, PiExtensionTypeChecksAndRuns) {
  ProcessOptions o = Options();
  ASSERT_EQ(testing_support::MissingNodePeers(o), "") << "needed to check the Pi extension";

  TempDir tmp;
  const std::string extension = tmp.path() + "/tovo.ts";
  testing_support::WriteFile(extension, std::string(companion::install::PiExtension()), 0600);
  auto r = RunProcess("/bin/sh",
                      {"-c", "exec node \"$0\" \"$1\"",
                       (testing_support::kInteropDir / "pi_check.mjs").string(), extension},
                      o);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ok\n") << r.err;
}

}  // namespace

/*
 * Checks the command entry: ReadCandidate's byte bound, fed through a real pipe, and how Run
 * routes each word. The help words print the usage before any configuration load, install goes
 * straight to the installer, and every other word loads the configuration first. Failures are
 * matched by their message text, since Run returns only a status.
 */
#include "companion/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace companion {
namespace {

// Feeds `data` through a pipe and reads it back with the candidate limit.
base::Result<std::string> ThroughPipe(const std::string& data) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // The writer runs on its own thread because a pipe buffer is finite: one thread writing a
  // megabyte before reading would block once the buffer fills.
  std::thread writer([&] {
    std::size_t off = 0;
    while (off < data.size()) {
      ssize_t n = write(fds[1], data.data() + off, data.size() - off);
      if (n <= 0) break;  // the reader stopped early and closed its end
      off += static_cast<std::size_t>(n);
    }
    close(fds[1]);
  });
  // ReadCandidate stops after kCandidateLimit + 1 bytes, so in the large cases the writer can
  // still be blocked here; closing the read end below makes its next write fail, and then join can
  // return.
  auto got = ReadCandidate(fds[0]);
  close(fds[0]);
  writer.join();
  return got;
}

TEST(ReadCandidate, Bound) {
  // Once the read end is closed early, a write raises SIGPIPE, which would end the process;
  // ignoring it turns that into the failed write that the writer loop checks for.
  signal(SIGPIPE, SIG_IGN);
  struct Case {
    std::size_t size;
    bool ok;
  };
  // Both sides of the limit: 65536 bytes is exactly kCandidateLimit and passes, 65537 is one past
  // it and is refused, and 1 MiB exercises the early stop.
  const Case cases[] = {{0, true}, {1, true}, {65536, true}, {65537, false}, {1 << 20, false}};
  for (const auto& c : cases) {
    auto got = ThroughPipe(std::string(c.size, 'x'));
    EXPECT_EQ(got.has_value(), c.ok) << c.size;
    if (got) {
      EXPECT_EQ(got->size(), c.size);
    } else {
      EXPECT_EQ(got.error().text, "candidate exceeds 64KiB");
    }
  }
  // An invalid descriptor makes the read itself fail, which maps to the stdin message rather than
  // the size message.
  auto bad = ReadCandidate(-1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "stdin unavailable");
}

class FailingSink : public base::Sink {
 public:
  bool Write(std::string_view) override { return false; }
};

TEST(Run, UsageNeedsNoConfiguration) {
  const core::Env none = core::TableEnv({});
  // No word, "help" or "--help" prints the usage, and words after help are ignored.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"help"}, {"--help"}, {"help", "extra"}}) {
    base::StringSink out;
    base::StringSink err;
    ASSERT_TRUE(companion::Run(args, none, -1, out, err));
    EXPECT_EQ(err.text, "");
    EXPECT_EQ(out.text, kUsage);
    // The four lines as written out by hand, 331 bytes.
    EXPECT_EQ(out.text,
              "tovo-agent: /tl companion\n"
              "search QUERY | inspect REF | context REF | prepare < candidate.json | share DIGEST "
              "| mode manual|hook | hook | mcp\n"
              "install [--hosts codex,claude,pi|none] [--home PATH]\n"
              "Default config: ~/.config/tovo-agent/config.json; override with "
              "TOVO_AGENT_CONFIG. Hooks are opt-in; hook never reads stdin/transcripts.\n");
  }
  EXPECT_EQ(kUsage.size(), 331u);
  FailingSink broken;
  base::StringSink err;
  // The usage path still reports a sink that refuses the write.
  auto st = companion::Run(std::vector<std::string>{"help"}, none, -1, broken, err);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text, "stdout unavailable");
}

TEST(Run, OtherWordsLoadTheConfigurationFirst) {
  const core::Env none = core::TableEnv({});
  // Near misses of the help words, a real command and an empty word all reach core::Load, which
  // fails first because no home is set, so nothing is printed.
  for (const char* word : {"-h", "HELP", "search", "mcp", "bogus", ""}) {
    base::StringSink out, err;
    auto st = companion::Run(std::vector<std::string>{word}, none, -1, out, err);
    ASSERT_FALSE(st) << word;
    EXPECT_EQ(st.error().text, "home directory unavailable") << word;
    EXPECT_EQ(out.text, "");
  }
}

TEST(Run, InstallNeedsNoConfiguration) {
  // No configuration exists there; the installer reads its own options first.
  const core::Env env = core::TableEnv({{"HOME", "/nonexistent"}});
  base::StringSink out, err;
  // Install is dispatched before core::Load, so its own option error appears instead of the
  // home-directory failure that other words get.
  auto st = companion::Run(std::vector<std::string>{"install", "--bogus", "x"}, env, -1, out, err);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text, "unknown install option");
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(err.text, "");
}

}  // namespace
}  // namespace companion

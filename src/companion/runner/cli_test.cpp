// The runner in-process: what cannot be provoked through the program (a zero byte
// in the value, a child reaped behind the runner's back, a missing queue).
#include "companion/runner/cli.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace companion::runner {
namespace {

class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    app_.queue = dir_ + "/queue";
    std::filesystem::create_directory(app_.queue);
    app_.config.registry = "https://r.example";
    app_.config.tovo_bin = dir_ + "/standin";
  }
  ~CliTest() override { std::filesystem::remove_all(dir_); }

  void StandIn(const std::string& body) {
    std::ofstream(app_.config.tovo_bin) << "#!/bin/sh\n" << body << "\n";
    ::chmod(app_.config.tovo_bin.c_str(), 0700);
  }
  bool QueueEmpty() const { return std::filesystem::is_empty(app_.queue); }

  std::string dir_ = [] {
    char t[] = "/tmp/tovo-cli-XXXXXX";
    return std::string(::mkdtemp(t));
  }();
  core::App app_;
};

TEST_F(CliTest, Answers) {
  StandIn("echo '{\"ok\": true}'");
  auto v = Cli(app_, "search", "q");
  ASSERT_TRUE(v) << v.error().text;
  EXPECT_TRUE(v->find("ok")->as_bool());
  EXPECT_TRUE(QueueEmpty());
}

TEST_F(CliTest, ZeroByteInTheValue) {
  StandIn("echo '{}'");
  auto v = Cli(app_, "inspect", std::string("a\0b", 3));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text, "could not start trusted tovo CLI");
  EXPECT_TRUE(QueueEmpty());
}

TEST_F(CliTest, ChildReapedElsewhere) {
  // With SIGCHLD ignored the system reaps the child itself, so asking whether it
  // ended fails.
  StandIn("exit 0");
  struct sigaction ignore = {}, old;
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
  auto v = Cli(app_, "search", "q");
  sigaction(SIGCHLD, &old, nullptr);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text, "cannot observe CLI process");
  EXPECT_TRUE(QueueEmpty());
}

TEST_F(CliTest, MissingQueue) {
  StandIn("touch '" + dir_ + "/ran'; echo '{}'");
  std::filesystem::remove(app_.queue);
  auto v = Cli(app_, "search", "q");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text, "cannot exclusively create private artifact");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/ran"));
}

}  // namespace
}  // namespace companion::runner

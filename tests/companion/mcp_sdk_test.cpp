// tovo-agent mcp driven by the MCP TypeScript SDK's stdio client (the pinned
// @modelcontextprotocol/sdk of tests/interop), against a stand-in registry client.
// Without node or the installed packages the test fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/interop.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessOptions;
using testing_support::RunProcess;
using testing_support::TempDir;

TEST(McpSdk, ClientDrivesTheServer) {
  ProcessOptions o;
  o.env = {{"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"HOME", "/nonexistent"}};
  ASSERT_EQ(testing_support::MissingNodePeers(o), "");

  TempDir tmp;
  const std::string home = tmp.path() + "/home";
  const std::string dir = home + "/.config/tovo-agent";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::owner_all);
  // The stand-in client answers every command with its arguments, a number written
  // as 2.50 and an escaped "<".
  const std::string client = tmp.path() + "/tovo";
  testing_support::WriteFile(
      client,
      "#!/bin/sh\n"
      "printf '{\"z\":[2.50,%s],\"args\":[\"%s\",\"%s\",\"%s\",\"%s\",\"%s\"]}\\n' "
      "'\"\\u003c&>\"' \"$@\"\n",
      0700);
  testing_support::WriteFile(
      dir + "/config.json",
      R"({"mode":"manual","registry":"https://registry.example","tovo_bin":")" + client +
          R"(","private_terms":["acme"],"documentation_hosts":["docs.example"]})",
      0600);

  auto r =
      RunProcess("/bin/sh",
                 {"-c", "exec node \"$0\" \"$1\" \"$2\"",
                  (testing_support::kInteropDir / "mcp_client.mjs").string(), TOVO_AGENT_BIN, home},
                 o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok\n") << r.err;
}

}  // namespace

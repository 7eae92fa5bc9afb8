// The companion with the real client against the test registry: search, inspect
// and context give what tovo prints, in the compact form; a prepared candidate is
// shared through tovo's publish with the member token of the credentials file,
// and the registry then serves it like any published recipe.
#include <gtest/gtest.h>

#include "base/tokens.h"
#include "companion/core/json.h"
#include "registry/registry.h"
#include "registry/service.h"
#include "support/agent.h"
#include "support/tovo.h"

namespace {

using testing_support::AgentHome;
using testing_support::TestRegistry;

// The candidate reaches "prepare" on stdin. Its id and version are what the test later resolves as
// net/retry-backoff@1 and expects in the shared result.
const std::string kCandidate =
    R"({"client_reviewed":true,"recipe":{"id":"net/retry-backoff","version":1,"kind":"pattern",)"
    R"("title":"Retry with backoff","intent":"Retry transient failures with backoff",)"
    R"("implementation":["Double the delay"],"gotchas":["Cap the delay"],)"
    R"("validation":["Inject failures"],"docs":[{"url":"https://docs.example.org/retry",)"
    R"("type":"guide","package":"retry","version":"1.0","checked_version":"1.0",)"
    R"("checked_at":"2026-01-01"}]}})";

TEST(EndToEnd, ThroughTheRealClient) {
  TestRegistry registry;
  ASSERT_GT(registry.port(), 0);
  // The service handler replaces canned replies, so a recipe contributed later can be resolved
  // through the same registry.
  registry.SetHandler(testing_support::ServiceHandler());
  const std::string token = std::string(base::kMemberTokenPrefix) + "member-1";

  AgentHome home;
  home.WriteConfig("manual", registry.origin(), R"(["acme"])", R"(["docs.example.org"])", TOVO_BIN);
  // The member token reaches the agent only through this credentials file, written with mode 0600.
  // The check on the authorization header below confirms that it was read and sent.
  testing_support::WriteFile(home.credentials, "TOVO_TOKEN=" + token + "\n", 0600);

  const std::vector<std::vector<std::string>> reads{
      {"search", "retry"},
      {"inspect", "http/retry-backoff"},
      {"context", "recipe://http/retry-backoff@2"},
  };
  // Each read runs tovo directly with --json. Its output is then parsed and compacted, and the
  // agent must print exactly that compact form plus a newline, with nothing on stderr.
  for (const auto& args : reads) {
    auto direct =
        testing_support::RunTovo({args[0], args[1], "--json", "--timeout", "10s"},
                                 {{"TOVO_URL", registry.origin()}, {"TOVO_TOKEN", token}});
    ASSERT_EQ(direct.status, 0) << direct.err;
    auto value = companion::core::Parse(direct.out);
    ASSERT_TRUE(value);
    auto r = home.Agent(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.out, companion::core::Compact(*value) + "\n") << args[0];
    EXPECT_EQ(r.err, "");
  }

  auto prepared = home.Agent({"prepare"}, {}, kCandidate);
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  auto result = companion::core::Parse(prepared.out);
  ASSERT_TRUE(result);
  // The digest from prepare is the handle that share takes, and it is echoed in both share
  // outputs.
  const std::string digest = result->find("digest")->as_string();

  registry.ClearRequests();
  auto shared = home.Agent({"share", digest});
  EXPECT_EQ(shared.status, 0) << shared.err;
  // The log is copied before resolve runs, so only the requests made by share are counted, not
  // those from resolve.
  const auto requests = registry.requests();
  // The published recipe resolves, its hash verified by the client.
  auto resolved = testing_support::RunTovo({"resolve", "net/retry-backoff@1"},
                                           {{"TOVO_URL", registry.origin()}});
  ASSERT_EQ(resolved.status, 0) << resolved.err;
  auto graph = companion::core::Parse(resolved.out);
  ASSERT_TRUE(graph);
  // The content_hash of the first resolved node must equal the one in share's result, which ties
  // the shared output to what the registry stored.
  const std::string hash = graph->find("nodes")->as_array().at(0).find("content_hash")->as_string();
  EXPECT_EQ(shared.out, R"({"digest":")" + digest + R"(","result":{"content_hash":")" + hash +
                            R"(","ref":"recipe://net/retry-backoff@1","status":"published"},)"
                            R"("status":"shared"})"
                            "\n");
  // The member token sends exactly one contribution request, and its body carries status
  // "generated".
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/contributions/recipes");
  EXPECT_EQ(requests[0].Header("authorization"), "Bearer " + token);
  auto sent = companion::core::Parse(requests[0].body);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->find("id")->as_string(), "net/retry-backoff");
  EXPECT_EQ(sent->find("status")->as_string(), "generated");

  // A second share publishes nothing.
  registry.ClearRequests();
  // The same digest shared a second time reports already_shared and sends no request.
  auto again = home.Agent({"share", digest});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, R"({"digest":")" + digest +
                           R"(","status":"already_shared"})"
                           "\n");
  EXPECT_TRUE(registry.requests().empty());
}

}  // namespace

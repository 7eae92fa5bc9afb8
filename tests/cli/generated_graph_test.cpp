// The read commands through the real binary over the test registry's generated
// chain of 400 recipes: answers of hundreds of hits, nodes and edges, each
// printed (and pulled) whole as the registry sent it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "registry/catalogue.h"
#include "registry/registry.h"
#include "support/tovo.h"
#include "tovo/cli/pull.h"
#include "tovo/resolver/manifest.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;
namespace json = base::json;

// Size of the generated chain; the test's catalogue and the registry's handler are built with the
// same count so the test can compute what the registry answered.
constexpr std::size_t kChain = 400;
// Resolving this first link gives all 400 nodes and 399 edges, as the resolve test asserts.
const char kFirst[] = "recipe://bench/r-0@1";

// Keeps a local catalogue beside the registry so expected outputs are computed from the same data
// instead of being written out.
struct Chain {
  Catalogue catalogue{kChain};
  TestRegistry reg;
  Chain() { reg.SetHandler(CatalogueHandler(kChain)); }

  ProcessResult Run(const std::vector<std::string>& args, const std::string& cwd = "") {
    // Clearing first makes LastAnswer see only this run's requests.
    reg.ClearRequests();
    return RunTovo(args, {{"TOVO_URL", reg.origin()}}, cwd);
  }
  // The "data" of the catalogue's answer to the last request the program sent.
  json::Value LastAnswer() const {
    const auto requests = reg.requests();
    EXPECT_FALSE(requests.empty());
    if (requests.empty()) return {};
    // The reply is not captured from the server: the local catalogue answers the recorded request
    // again, which gives the same data only while both are built from kChain.
    auto reply = catalogue.Answer(requests.back());
    EXPECT_TRUE(reply.has_value());
    auto body = json::Read(reply->body);
    EXPECT_TRUE(body.has_value());
    const json::Value* data = body->find("data");
    return data ? *data : json::Value();
  }
};

std::string Printed(const json::Value& v) {
  // Indented, Print-escaped and ending in one line feed, the form that --json output takes.
  return json::Write(v, json::Escape::Print, json::Layout::Indent2) + "\n";
}

TEST(GeneratedGraph, SearchPrintsEveryHit) {
  Chain c;
  auto js = c.Run({"search", "generated", "--json"});
  ASSERT_EQ(js.status, 0) << js.err;
  const json::Value answer = c.LastAnswer();
  // All 400 hits must come back, so the comparison below covers an answer of hundreds of entries.
  ASSERT_EQ(answer.find("hits")->as_array().size(), kChain);
  EXPECT_EQ(js.out, Printed(answer));

  auto plain = c.Run({"search", "generated"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  std::string lines;
  const json::Value again = c.LastAnswer();
  for (const json::Value& hit : again.find("hits")->as_array()) {
    // Each plain line is the id with @1, a tab and the title; the version suffix is written as 1
    // for every hit here.
    const json::Value& content = *hit.find("version")->find("content");
    lines += content.find("id")->as_string() + "@1\t" + content.find("title")->as_string() + "\n";
  }
  EXPECT_EQ(plain.out, lines);
}

TEST(GeneratedGraph, ResolveAndContextPrintTheWholeGraph) {
  Chain c;
  const auto manifest = c.catalogue.Resolve({kFirst});
  ASSERT_TRUE(manifest.has_value());
  ASSERT_EQ(manifest->nodes->size(), kChain);
  ASSERT_EQ(manifest->edges->size(), kChain - 1);

  // The word chain is resolved by the registry; the printed lock file must equal the one built
  // locally from kFirst.
  auto resolved = c.Run({"resolve", "chain"});
  ASSERT_EQ(resolved.status, 0) << resolved.err;
  EXPECT_EQ(resolved.out, tovo::cli::LockFileBytes(*manifest));

  auto text = c.Run({"context", "chain"});
  ASSERT_EQ(text.status, 0) << text.err;
  const json::Value context = c.LastAnswer();
  // More than one section, so the text compared below is joined from several parts.
  ASSERT_GT(context.find("sections")->as_array().size(), 1u);
  EXPECT_EQ(text.out, context.find("context")->as_string());

  auto js = c.Run({"context", "chain", "--json"});
  ASSERT_EQ(js.status, 0) << js.err;
  auto printed = json::Read(js.out);
  ASSERT_TRUE(printed.has_value()) << js.out.substr(0, 200);
  EXPECT_EQ(*printed, c.LastAnswer());
}

TEST(GeneratedGraph, PullWritesEveryRecipe) {
  Chain c;
  const auto manifest = c.catalogue.Resolve({kFirst});
  ASSERT_TRUE(manifest.has_value());
  TempDir dir;
  auto res = c.Run({"pull", "chain", "--out", "b"}, dir.path());
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(res.out, "{\n  \"directory\": \"b\",\n  \"recipes\": 400,\n  \"resolved_digest\": \"" +
                         manifest->digest + "\"\n}\n");
  const std::string root = dir.path() + "/b";
  EXPECT_EQ(ReadFile(root + "/tovo.lock.json"), tovo::cli::LockFileBytes(*manifest));
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root + "/recipes"))
    files += e.is_regular_file();
  EXPECT_EQ(files, kChain);
  for (const auto& node : *manifest->nodes) {
    const std::string id = node.content.find("id")->as_string();
    // Each recipe file must hold the node's canonical compact JSON and one line feed, so any
    // difference in escaping or key order fails.
    EXPECT_EQ(ReadFile(root + "/recipes/" + id + "@1.json"),
              json::Write(node.content, json::Escape::Canonical, json::Layout::Compact) + "\n")
        << id;
  }
}

}  // namespace
}  // namespace testing_support

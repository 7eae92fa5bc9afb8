// draft and publish through the real binary: requests, printed results, refusals.
#include <string>
#include <vector>

#include "cli/write_support.h"

namespace write_test {
namespace {

using DraftPublishTest = WriteTest;

// "create" posts the decoded recipe with its keys sorted. "edit" builds its ref from the file's id
// and version, so net/retry@3 becomes net%2Fretry%403, and wraps the content with
// expected_revision. Both "007" and "+7" parse to 7. In delete targets, ref comes before
// expected_revision, so these targets are not alphabetical. "~" stays unescaped while a space
// becomes "+".
TEST_F(DraftPublishTest, DraftActionsSendOneRequestAndPrintItsData) {
  struct Case {
    std::vector<std::string> args;
    Want want;
  } cases[] = {
      {{"draft", "create", Fixture("recipe.yaml")}, {"POST", "/recipes", kRecipeBody}},
      {{"draft", "edit", Fixture("recipe.yaml"), "--expected-revision", "007"},
       {"PATCH", "/recipes/draft?ref=net%2Fretry%403",
        R"({"content":)" + kRecipeBody + R"(,"expected_revision":7})"}},
      // References go out as typed, escaped as one query component.
      {{"draft", "inspect", "recipe://a/b@2", "--json"},
       {"GET", "/recipes/inspect?ref=recipe%3A%2F%2Fa%2Fb%402", ""}},
      {{"draft", "delete", "Not a ref~", "--expected-revision=+7"},
       {"DELETE", "/recipes/draft?ref=Not+a+ref~&expected_revision=7", ""}},
      {{"draft", "delete", "recipe://a/b@2", "--expected-revision", "007"},
       {"DELETE", "/recipes/draft?ref=recipe%3A%2F%2Fa%2Fb%402&expected_revision=7", ""}},
  };
  for (const auto& c : cases) {
    // The trace reads args[1] and args[2], so every case here needs at least three arguments.
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    registry_.ClearRequests();
    auto r = Tovo(c.args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kDefaultPrinted);
    ExpectRequests({c.want});
  }
}

// Each refusal names the first fault in the order option, argument count, file,
// --expected-revision, and nothing reaches the registry.
TEST_F(DraftPublishTest, RefusedCommandsSendNothing) {
  // 1048577 is 1048576 plus one, a single byte over 1 MiB, which is enough to trigger the size
  // refusal.
  std::string big = Temp("big.json", std::string(1048577, ' '));
  std::string recipe = Fixture("recipe.yaml");
  std::string twoDocs = Fixture("two-documents.yaml");
  struct Case {
    std::vector<std::string> args;
    // The message is the stderr text without its newline; ExpectFailure appends the "\n".
    std::string message;
  } cases[] = {
      {{"draft", "inspect", "x", "--out", "d"}, "unknown option --out"},
      {{"draft", "create", "--limit", "3"}, "unknown option --limit"},
      {{"draft", "create", recipe, "--key", "k"}, "unknown option --key"},
      {{"draft"}, "draft requires create FILE, edit FILE, inspect REF, or delete REF"},
      {{"draft", "create"}, "draft requires create FILE, edit FILE, inspect REF, or delete REF"},
      {{"draft", "create", recipe, "more"},
       "draft requires create FILE, edit FILE, inspect REF, or delete REF"},
      {{"draft", "publish", "x"}, "unknown draft action"},
      {{"draft", "create", "missing.yaml"}, "cannot open input file"},
      {{"draft", "create", "."}, "input must be a regular file"},
      {{"draft", "create", big}, "input exceeds 1 MiB or could not be read"},
      {{"draft", "edit", twoDocs}, "/: exactly one document is required"},
      {{"draft", "edit", recipe}, "--expected-revision must be a positive integer"},
      {{"draft", "edit", recipe, "--expected-revision", "0"},
       "--expected-revision must be a positive integer"},
      {{"draft", "delete", "x@1"}, "--expected-revision must be a positive integer"},
      {{"draft", "delete", "x@1", "--expected-revision", "0"},
       "--expected-revision must be a positive integer"},
      {{"draft", "delete", "x@1", "--expected-revision", "-3"},
       "--expected-revision must be a positive integer"},
      {{"draft", "delete", "x@1", "--expected-revision", "abc"},
       "--expected-revision must be a positive integer"},
      {{"draft", "delete", "x@1", "--expected-revision="},
       "--expected-revision must be a positive integer"},
      {{"publish", "--kind", "k"}, "unknown option --kind"},
      {{"publish"}, "publish requires a YAML/JSON file or an exact ref with --expected-revision"},
      {{"publish", recipe, recipe},
       "publish requires a YAML/JSON file or an exact ref with --expected-revision"},
      // The reference is judged before the option's value.
      {{"publish", "x@latest", "--expected-revision", "4"},
       "reference: published references require an integer pin"},
      {{"publish", "x@latest", "--expected-revision", "abc"},
       "reference: published references require an integer pin"},
      {{"publish", "x@3", "--expected-revision", "0"},
       "--expected-revision must be a positive integer"},
      // An empty value means a file.
      {{"publish", "x@3", "--expected-revision="}, "cannot open input file"},
      {{"publish", "."}, "input must be a regular file"},
      {{"publish", big}, "input exceeds 1 MiB or could not be read"},
      {{"publish", twoDocs}, "/: exactly one document is required"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    auto r = Tovo(c.args);
    ExpectFailure(r, c.message);
    // Every refusal, including those found only after reading the file, must leave the registry
    // untouched.
    EXPECT_TRUE(registry_.requests().empty());
    registry_.ClearRequests();
  }
}

TEST_F(DraftPublishTest, PublishExactReference) {
  for (std::string arg : {"x@3", "recipe://x@3"}) {
    SCOPED_TRACE(arg);
    registry_.ClearRequests();
    auto r = Tovo({"publish", arg, "--expected-revision", "+4"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kDefaultPrinted);
    ExpectRequests(
        {{"POST", "/recipes/publish", R"({"expected_revision":4,"ref":"recipe://x@3"})"}});
  }
}

// A member token turns a file publish into one POST to /contributions/recipes. ExpectRequests
// requires that request's idempotency-key to be "sha256:" plus the hex digest of the exact body.
// The explicit check below also pins that digest to a fixed value, so any change in body bytes
// shows up.
TEST_F(DraftPublishTest, PublishFileWithMemberTokenContributesInOneRequest) {
  // The prefix alone is the shortest member token.
  for (std::string token : {kMemberToken, std::string(base::kMemberTokenPrefix)}) {
    SCOPED_TRACE("token " + token);
    registry_.ClearRequests();
    // The companion's invocation: an absolute path, --json and --timeout.
    auto r = Tovo({"publish", Fixture("recipe.yaml"), "--json", "--timeout", "10s"}, token);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kDefaultPrinted);
    ExpectRequests({{"POST", "/contributions/recipes", kRecipeBody}}, token);
    // sha256sum of the body bytes above.
    EXPECT_EQ(registry_.requests().at(0).Header("idempotency-key"),
              "sha256:1f8dfd527fceed71df19261d153a998daeb32ae28bf8c0db7d4936655b0af863");
  }
}

// An owner token, no token, or a token shorter than the member prefix all take the two-step path.
// First the recipe is stored with POST /recipes. Then it is published with expected_revision taken
// from the reply's revision (5) and ref built from the local file's id and version, not from the
// echoed "other"@9. Only the second reply is printed.
TEST_F(DraftPublishTest, PublishFileWithOwnerTokenStoresThenPublishesLocalKey) {
  // The registry echoes different content; the reference still names the local document.
  registry_.SetHandler([](const RecordedRequest& req) -> std::optional<Reply> {
    if (req.target == "/recipes") {
      return Reply::Data(
          R"({"content":{"id":"other","version":9},"content_hash":"sha256:00","published":false,"revision":5})");
    }
    return Reply::Data(R"({"published":true,"ref":"recipe://net/retry@3"})");
  });
  // Two characters of the prefix are not a member token, so this token is treated like the
  // owner's.
  const std::string ShortToken(base::kMemberTokenPrefix.substr(0, 2));
  for (std::string token : {kOwnerToken, std::string(), ShortToken}) {
    SCOPED_TRACE("token " + token);
    registry_.ClearRequests();
    auto r = Tovo({"publish", Fixture("recipe.yaml")}, token);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\n  \"published\": true,\n  \"ref\": \"recipe://net/retry@3\"\n}\n");
    ExpectRequests(
        {{"POST", "/recipes", kRecipeBody},
         {"POST", "/recipes/publish", R"({"expected_revision":5,"ref":"recipe://net/retry@3"})"}},
        token);
  }
}

// The store reply's revision 2 becomes expected_revision 2 in the publish request. The 409 is then
// printed as "code: message" with the owner token's text replaced by "[redacted]", and nothing
// reaches stdout.
TEST_F(DraftPublishTest, PublishSecondRequestFailureIsReportedAndNothingPrinted) {
  registry_.SetHandler([](const RecordedRequest& req) -> std::optional<Reply> {
    if (req.target == "/recipes") return Reply::Data(R"({"revision":2})");
    return Reply::Error(409, "conflict", "stale revision for owner-secret");
  });
  auto r = Tovo({"publish", Fixture("recipe.yaml")});
  ExpectFailure(r, "conflict: stale revision for [redacted]");
  ExpectRequests(
      {{"POST", "/recipes", kRecipeBody},
       {"POST", "/recipes/publish", R"({"expected_revision":2,"ref":"recipe://net/retry@3"})"}});
}

// Both commands fail. inspect gets the 404 passed through. publish stores the recipe but gets back
// a revision that is a string, so it stops before the publish request.
TEST_F(DraftPublishTest, RegistryFailuresPassThrough) {
  registry_.SetHandler([](const RecordedRequest& req) -> std::optional<Reply> {
    if (req.target == "/recipes") return Reply::Data(R"({"revision":"2"})");
    return Reply::Error(404, "not_found", "no such draft");
  });
  ExpectFailure(Tovo({"draft", "inspect", "x@1"}), "not_found: no such draft");
  // A stored version whose revision is no integer is not the record expected.
  ExpectFailure(Tovo({"publish", Fixture("recipe.yaml")}), "registry returned invalid data");
  // One inspect plus one store makes 2, which shows that publish sent no second request.
  EXPECT_EQ(registry_.requests().size(), 2u);
}

}  // namespace
}  // namespace write_test

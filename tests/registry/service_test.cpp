// The test registry's write routes driven by the real client: drafts under their
// revisions, both roads of publication, reviews, findings and the assistant, and
// the bearer-token check; what is published is then found, resolved and verified.
#include "registry/service.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/sha256.h"
#include "base/tokens.h"
#include "registry/registry.h"
#include "support/process.h"
#include "support/tovo.h"

namespace testing_support {
namespace {

namespace json = base::json;

// Carries the member prefix, so the service treats it as a member token on the contribution roads.
const std::string kMember = std::string(base::kMemberTokenPrefix) + "member-1";

// Its doc names version "2" but was checked for "1", which makes it due for a check. It references
// jitter@1, which the catalogue already publishes, so publication can resolve it.
const std::string kRecipe =
    R"({"id":"net/retry","version":1,"kind":"pattern","title":"Retry with backoff",)"
    R"("intent":"Retry transient failures",)"
    R"("references":[{"ref":"recipe://jitter@1"}],)"
    R"("docs":[{"url":"https://docs.example.org/retry","version":"2","checked_version":"1",)"
    R"("checked_at":"2026-01-01"}],"tags":["http"]})";

// Records a parse failure without aborting and returns a default value, so the checks that follow
// fail on their own.
json::Value Parse(const std::string& text) {
  auto v = json::Read(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// The member at a path of keys and array indexes written "a/0/b"; null when absent.
json::Value At(const json::Value& v, const std::string& path) {
  // Walks one segment per loop. For "a/0/b": "a" is looked up as a key, "0" as an index because
  // that member is an array, then "b" is looked up with the remaining length, and the loop stops
  // at npos. A missing key or an out-of-range index yields null. A non-numeric segment on an array
  // makes stoul throw.
  const json::Value* at = &v;
  std::size_t start = 0;
  while (at && start <= path.size()) {
    std::size_t end = path.find('/', start);
    std::string key = path.substr(start, end == std::string::npos ? end : end - start);
    if (at->is_array()) {
      std::size_t i = std::stoul(key);
      at = i < at->as_array().size() ? &at->as_array()[i] : nullptr;
    } else {
      at = at->find(key);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return at ? *at : json::Value();
}

// Strings come back as they are and numbers in their text form. Anything else is written compactly
// in angle brackets, so an absent member reads "<null>", which the findings lists rely on.
std::string Str(const json::Value& v, const std::string& path) {
  json::Value m = At(v, path);
  return m.is_string()   ? m.as_string()
         : m.is_number() ? m.number_text()
                         : "<" + json::Write(m, json::Escape::Print, json::Layout::Compact) + ">";
}

// Each test gets a fresh registry backed by a new Service. With an empty token, every bearer
// header or none passes the check.
class ServiceTest : public ::testing::Test {
 protected:
  explicit ServiceTest(std::string token = "") {
    registry_.SetHandler(ServiceHandler(std::move(token)));
  }

  // The client's whole environment is the registry URL plus an optional token, and it runs inside
  // the test's temporary directory.
  ProcessResult Tovo(const std::vector<std::string>& args, const std::string& token = "") {
    std::map<std::string, std::string> env{{"TOVO_URL", registry_.origin()}};
    if (!token.empty()) env["TOVO_TOKEN"] = token;
    return RunTovo(args, env, dir_.path());
  }

  // Runs a command that must succeed and returns its printed document.
  json::Value Ok(const std::vector<std::string>& args, const std::string& token = "") {
    auto r = Tovo(args, token);
    EXPECT_EQ(r.status, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << r.err;
    return Parse(r.out);
  }

  // Reusing a name overwrites the earlier file in the same directory.
  std::string File(const std::string& name, const std::string& data) {
    std::string path = dir_.path() + "/" + name;
    WriteFile(path, data);
    return path;
  }

  // Raw HTTP, so a test can choose the exact headers, or leave out the Authorization header, which
  // the client would otherwise set.
  httplib::Result Post(const std::string& path, const std::string& body,
                       const httplib::Headers& headers) {
    httplib::Client c("127.0.0.1", registry_.port());
    return c.Post(path, headers, body, "application/json");
  }

  TestRegistry registry_;
  TempDir dir_;
};

// A fresh draft starts at revision 1, and a create with identical content returns the same
// document.
TEST_F(ServiceTest, DraftIsEditedUnderItsRevisionThenPublishedAndFound) {
  const std::string file = File("recipe.json", kRecipe);
  json::Value created = Ok({"draft", "create", file});
  EXPECT_EQ(Str(created, "revision"), "1");
  EXPECT_EQ(At(created, "published"), json::Value(false));
  // Creating the same draft again changes nothing.
  EXPECT_EQ(Ok({"draft", "create", file}), created);

  const std::string edited =
      File("edited.json", R"({"id":"net/retry","version":1,"kind":"pattern",)"
                          R"("title":"Retry with jittered backoff",)"
                          R"("references":[{"ref":"recipe://jitter@1"}]})");
  // Every refusal is tried while the draft is still at revision 1, so the stale messages name 1,
  // and none of them changes that revision.
  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  } refusals[] = {
      {{"draft", "edit", edited, "--expected-revision", "2"},
       "conflict: stale revision: the draft of recipe://net/retry@1 is at revision 1"},
      {{"draft", "create", edited},
       "conflict: a draft of recipe://net/retry@1 exists at revision 1; edit it instead"},
      {{"draft", "delete", "net/retry@1", "--expected-revision", "3"},
       "conflict: stale revision: the draft of recipe://net/retry@1 is at revision 1"},
      {{"draft", "edit",
        File("other.json", R"({"id":"net/other","version":1,"kind":"pattern","intent":"x"})"),
        "--expected-revision", "1"},
       "not_found: no draft of recipe://net/other@1"},
      {{"publish", "net/retry@2", "--expected-revision", "1"},
       "not_found: no draft of recipe://net/retry@2"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_TOVO_FAILS(Tovo(c.args), c.message);
  }

  // Only an edit naming the current revision is taken, and it raises the revision to 2.
  json::Value second = Ok({"draft", "edit", edited, "--expected-revision", "1"});
  EXPECT_EQ(Str(second, "revision"), "2");
  EXPECT_EQ(Str(second, "content/title"), "Retry with jittered backoff");
  json::Value inspected = Ok({"draft", "inspect", "net/retry@1"});
  EXPECT_EQ(Str(inspected, "revision"), "2");
  EXPECT_EQ(At(inspected, "content"), At(second, "content"));
  EXPECT_EQ(Str(inspected, "content_hash"), Str(second, "content_hash"));
  // Publishing checks the revision as well, so the pre-edit revision 1 is now stale.
  EXPECT_TOVO_FAILS(Tovo({"publish", "net/retry@1", "--expected-revision", "1"}),
                    "conflict: stale revision: the draft of recipe://net/retry@1 is at revision 2");

  json::Value published = Ok({"publish", "recipe://net/retry@1", "--expected-revision", "2"});
  EXPECT_EQ(At(published, "published"), json::Value(true));
  EXPECT_EQ(Str(published, "ref"), "recipe://net/retry@1");
  EXPECT_EQ(Str(published, "content_hash"), Str(second, "content_hash"));
  // Once published, the draft can no longer be created or edited.
  EXPECT_TOVO_FAILS(Tovo({"draft", "edit", edited, "--expected-revision", "2"}),
                    "conflict: recipe://net/retry@1 is already published");
  EXPECT_TOVO_FAILS(Tovo({"draft", "create", file}),
                    "conflict: recipe://net/retry@1 is already published");

  // The client verifies every hash and the digest of what it resolves.
  auto search = Tovo({"search", "jittered"});
  // Search prints id@version, a tab and the edited title.
  EXPECT_EQ(search.out, "net/retry@1\tRetry with jittered backoff\n") << search.err;
  json::Value graph = Ok({"resolve", "net/retry"});
  // Node 0 is the published root and node 1 is the jitter@1 it references.
  EXPECT_EQ(Str(graph, "nodes/0/ref"), "recipe://net/retry@1");
  EXPECT_EQ(Str(graph, "nodes/0/content_hash"), Str(second, "content_hash"));
  EXPECT_EQ(Str(graph, "nodes/1/ref"), "recipe://jitter@1");
  EXPECT_EQ(Str(Ok({"inspect", "net/retry@1"}), "versions/0"), "1");
  Ok({"pull", "net/retry@1"});
}

// Deleting at the current revision removes the draft entirely, so a new create starts over at
// revision 1.
TEST_F(ServiceTest, DeletedDraftIsGone) {
  const std::string file = File("recipe.json", kRecipe);
  Ok({"draft", "create", file});
  json::Value deleted = Ok({"draft", "delete", "recipe://net/retry@1", "--expected-revision", "1"});
  EXPECT_EQ(At(deleted, "deleted"), json::Value(true));
  EXPECT_TOVO_FAILS(Tovo({"draft", "inspect", "net/retry@1"}), "not_found: recipe not found");
  EXPECT_EQ(Str(Ok({"draft", "create", file}), "revision"), "1");
}

// Each recipe is refused on both roads. The owner's message and the member's message differ only
// when the content collides with a published recipe.
TEST_F(ServiceTest, PublicationRefusesUnpublishedReferencesAndOtherContent) {
  const std::string unresolved =
      "invalid_recipe: /references/0/ref: recipe://nope@1 is not published";
  struct Case {
    std::string recipe;
    std::string owner;   // the owner's road: draft, then publication
    std::string member;  // the contribution road
  } cases[] = {
      {R"({"id":"a/b","version":1,"kind":"pattern","intent":"x","references":[{"ref":"recipe://nope@1"}]})",
       unresolved, unresolved},
      {R"({"id":"jitter","version":1,"kind":"pattern","intent":"x"})",
       "conflict: recipe://jitter@1 is already published",
       "conflict: recipe://jitter@1 is already published with other content"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recipe);
    EXPECT_TOVO_FAILS(Tovo({"publish", File("r.json", c.recipe)}), c.owner);
    EXPECT_TOVO_FAILS(Tovo({"publish", File("r.json", c.recipe)}, kMember), c.member);
  }
  // Neither road left a/b published after its refusal.
  EXPECT_TOVO_FAILS(Tovo({"resolve", "a/b@1"}), "not_found: recipe not found");
}

// The owner's publish of a file yields revision 1, the first revision of the draft it publishes.
TEST_F(ServiceTest, OwnerPublishesAFileInTwoStepsAndAMemberContributesOnce) {
  json::Value owner = Ok({"publish", File("r.json", kRecipe)});
  EXPECT_EQ(Str(owner, "ref"), "recipe://net/retry@1");
  EXPECT_EQ(Str(owner, "revision"), "1");

  const std::string other =
      R"({"id":"net/other","version":2,"kind":"idiom","title":"Other","intent":"x"})";
  json::Value member =
      Ok({"publish", File("o.json", other), "--json", "--timeout", "10s"}, kMember);
  EXPECT_EQ(Str(member, "ref"), "recipe://net/other@2");
  EXPECT_EQ(Str(member, "status"), "published");
  // The same file again carries the same key and gets the same answer.
  EXPECT_EQ(Ok({"publish", File("o.json", other)}, kMember), member);
  EXPECT_EQ(Str(Ok({"resolve", "net/other@2"}), "nodes/0/content_hash"),
            Str(member, "content_hash"));
  EXPECT_EQ(Str(Ok({"resolve", "net/retry@1"}), "nodes/0/content_hash"),
            Str(owner, "content_hash"));
}

// Drives the contribution route directly so the Idempotency-Key header can be set, changed or left
// out.
TEST_F(ServiceTest, ContributionsHonourTheIdempotencyKey) {
  const std::string a = R"({"id":"k/a","version":1,"kind":"pattern","intent":"a"})";
  const std::string b = R"({"id":"k/b","version":1,"kind":"pattern","intent":"b"})";
  const httplib::Headers member{{"Authorization", "Bearer " + kMember}};
  auto with_key = [&](std::string key) {
    httplib::Headers h = member;
    h.emplace("Idempotency-Key", std::move(key));
    return h;
  };
  auto first = Post("/contributions/recipes", a, with_key("k1"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200) << first->body;
  // The cases run in order after k1 is bound to a. Replaying a with k1 returns the first body, b
  // under k1 conflicts, no key is invalid, and no Authorization header gets 403: with no service
  // token it passes the bearer check, but it is not a member token.
  struct Case {
    std::string body;
    httplib::Headers headers;
    int status;
    std::string answer;
  } cases[] = {
      {a, with_key("k1"), 200, first->body},
      {b, with_key("k1"), 409,
       R"({"error":{"code":"conflict","message":"Idempotency-Key was used with another body"}})"},
      {b, member, 400,
       R"({"error":{"code":"invalid_request","message":"Idempotency-Key required"}})"},
      {b,
       {{"Idempotency-Key", "k2"}},
       403,
       R"({"error":{"code":"forbidden","message":"member token required"}})"},
  };
  for (const auto& c : cases) {
    auto r = Post("/contributions/recipes", c.body, c.headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.answer);
  }
  // A refused body bound no key: k/b was never published.
  EXPECT_TOVO_FAILS(Tovo({"inspect", "k/b@1"}), "not_found: recipe not found");
}

// Before any review, one source is due, the doc checked for version 1 while naming 2.
TEST_F(ServiceTest, ReviewsFreshnessAndDueSources) {
  Ok({"publish", File("r.json", kRecipe)});
  EXPECT_EQ(Str(Ok({"review", "freshness", "net/retry@1"}), "due_sources"), "1");
  json::Value added = Ok({"review", "add",
                          File("review.json", R"({"ref":"net/retry@1","verdict":"current",)"
                                              R"("note":"still right"})")});
  EXPECT_EQ(Str(added, "ref"), "recipe://net/retry@1");
  EXPECT_EQ(Str(Ok({"review", "list", "recipe://net/retry@1"}), "reviews/0/note"), "still right");
  json::Value fresh = Ok({"review", "freshness", "net/retry@1"});
  EXPECT_EQ(Str(fresh, "last_verdict"), "current");
  // A current verdict does not make the recipe fresh while that source stays unchecked for version
  // 2.
  EXPECT_EQ(At(fresh, "fresh"), json::Value(false));  // a source is checked for version 1, not 2

  // The catalogue's retry-backoff@2 cites a source never checked; paging walks both.
  json::Value page = Ok({"review", "due", "--limit", "1"});
  EXPECT_EQ(Str(page, "sources/0/recipe"), "recipe://http/retry-backoff@2");
  EXPECT_EQ(Str(page, "sources/0/reason"), "never checked");
  // The cursor from the first page is fed back field by field. The second page holds the last due
  // source, so its next is null.
  json::Value rest =
      Ok({"review", "due", "--limit", "1", "--after-recipe", Str(page, "next/after_recipe"),
          "--after-version", Str(page, "next/after_version"), "--after-source",
          Str(page, "next/after_source")});
  EXPECT_EQ(Str(rest, "sources/0/recipe"), "recipe://net/retry@1");
  EXPECT_EQ(Str(rest, "sources/0/reason"), "checked for another version");
  EXPECT_TRUE(At(rest, "next").is_null());

  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  } refusals[] = {
      {{"review", "add", File("verdict.json", R"({"ref":"net/retry@1","verdict":"fine"})")},
       "invalid_request: verdict must be current, outdated or incorrect"},
      {{"review", "add", File("none.json", R"({"ref":"net/none@1","verdict":"current"})")},
       "not_found: recipe not found"},
      {{"review", "list", "net/retry"},
       "invalid_request: reference: published references require an integer pin"},
      {{"review", "due", "--limit", "0"}, "invalid_request: limit must be 1..100"},
  };
  // A limit of 0 falls outside 1..100 and is refused.
  for (const auto& c : refusals) EXPECT_TOVO_FAILS(Tovo(c.args), c.message);
}

// Finding ids are numbered in submission order: finding-1, then finding-2.
TEST_F(ServiceTest, FindingsAreSubmittedOnceAndMoveThroughTheirStates) {
  const std::string finding =
      File("f.json", R"({"recipe":"jitter@1","severity":"high","title":"Jitter of zero"})");
  json::Value first = Ok({"finding", "submit", finding, "--key", "k1"});
  EXPECT_EQ(Str(first, "id"), "finding-1");
  EXPECT_EQ(Str(first, "recipe"), "recipe://jitter@1");
  EXPECT_EQ(Str(first, "status"), "unverified");
  // The same body with the same key replays the first answer without creating a finding.
  EXPECT_EQ(Ok({"finding", "submit", finding, "--key", "k1"}), first);
  json::Value second = Ok({"finding", "submit", finding, "--key", "k2"}, kMember);
  EXPECT_EQ(Str(second, "id"), "finding-2");
  EXPECT_EQ(Str(second, "submitted_by"), "member");
  // Key k1 is now bound to the first body, so a different body under it conflicts.
  EXPECT_TOVO_FAILS(
      Tovo({"finding", "submit", File("g.json", R"({"recipe":"jitter@1","severity":"low"})"),
            "--key", "k1"}),
      "conflict: idempotency_key was used with another finding");

  auto move = [&](const std::string& id, const std::string& to) {
    return Tovo({"finding", "transition",
                 File("t.json", R"({"id":")" + id + R"(","status":")" + to + R"("})")});
  };
  // Each row moves finding-1 from the state the previous row left. Starting from unverified: fixed
  // is refused, reproduced is allowed, going back to unverified is refused, then fixed,
  // reproduced, rejected and unverified are all allowed.
  struct Move {
    std::string to;
    std::string error;  // "" when the move is allowed
  } moves[] = {
      {"fixed", "conflict: a finding cannot move from unverified to fixed"},
      {"reproduced", ""},
      {"unverified", "conflict: a finding cannot move from reproduced to unverified"},
      {"fixed", ""},
      {"reproduced", ""},
      {"rejected", ""},
      {"unverified", ""},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.to);
    auto r = move("finding-1", m.to);
    if (m.error.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(Str(Parse(r.out), "status"), m.to);
    } else {
      EXPECT_TOVO_FAILS(r, m.error);
    }
  }
  EXPECT_TOVO_FAILS(move("finding-9", "reproduced"), "not_found: finding not found");

  // A correction may change only severity, summary or title; changing the recipe is refused.
  json::Value corrected =
      Ok({"finding", "correction", File("c.json", R"({"id":"finding-1","severity":"medium"})")});
  EXPECT_EQ(Str(corrected, "severity"), "medium");
  EXPECT_TOVO_FAILS(
      Tovo({"finding", "correction", File("c.json", R"({"id":"finding-1","recipe":"x@1"})")}),
      "invalid_request: a correction changes severity, summary or title");
  // After finding-2 is folded into finding-1, the folded finding can no longer move.
  json::Value folded =
      Ok({"finding", "fold", File("f2.json", R"({"id":"finding-2","into":"finding-1"})")});
  EXPECT_EQ(Str(folded, "status"), "folded");
  EXPECT_EQ(Str(folded, "folded_into"), "finding-1");
  EXPECT_TOVO_FAILS(move("finding-2", "reproduced"),
                    "conflict: a finding cannot move from folded to reproduced");

  // total counts every match before offset and limit apply. Offset 1 with limit 1 therefore still
  // reports 2 and shows finding-2. A recipe with no findings gives "<null>" as the first id.
  struct List {
    std::vector<std::string> args;
    std::string total;
    std::string first_id;
  } lists[] = {
      {{"finding", "list"}, "2", "finding-1"},
      {{"finding", "list", "jitter"}, "2", "finding-1"},
      {{"finding", "list", "--status", "folded"}, "1", "finding-2"},
      {{"finding", "list", "jitter@1", "--severity", "medium"}, "1", "finding-1"},
      {{"finding", "list", "--offset", "1", "--limit", "1"}, "2", "finding-2"},
      {{"finding", "list", "http/retry-backoff@2"}, "0", "<null>"},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.args.size());
    json::Value page = Ok(l.args);
    EXPECT_EQ(Str(page, "total"), l.total);
    EXPECT_EQ(Str(page, "findings/0/id"), l.first_id);
  }
  json::Value history = Ok({"finding", "history", "finding-1"});
  EXPECT_EQ(At(history, "history").as_array().size(), 8u);  // submit, 5 moves, correction, absorb
  // Index 7 is the last of the eight entries, and it records the fold from finding-2.
  EXPECT_EQ(Str(history, "history/7/action"), "absorb");
  EXPECT_EQ(Str(history, "history/7/from"), "finding-2");
}

// The task words select the cited recipes, and the --tokens value is echoed as the bundle's
// budget.
TEST_F(ServiceTest, AssistantAnswersFromTheRecipesThatMatchTheTask) {
  const std::string code = File("main.go", "package main\n");
  json::Value a =
      Ok({"assist", "retry", "a", "flaky", "http", "call", "--code", code, "--tokens", "2000"});
  EXPECT_EQ(Str(a, "citations/0"), "recipe://http/retry-backoff@2");
  EXPECT_EQ(Str(a, "bundle/token_budget"), "2000");
  // The hash covers the exact bytes of the --code file.
  EXPECT_EQ(Str(a, "execution/code_context_hash"), "sha256:" + base::Sha256Hex("package main\n"));
  // The bundle compiles the graph of the chosen roots, which resolve verifies.
  json::Value graph =
      Ok({"resolve", "composition:recipe://http/retry-backoff@2,recipe://http/timeout-budget@1"});
  // Resolving the two chosen roots together must give the same digest the assistant reports for
  // its execution and its bundle.
  EXPECT_EQ(Str(a, "execution/resolved_digest"), Str(graph, "resolved_digest"));
  EXPECT_EQ(Str(a, "bundle/resolved_digest"), Str(graph, "resolved_digest"));
  EXPECT_TOVO_FAILS(Tovo({"assist", "write", "a", "sonnet"}),
                    "not_found: no published recipe matches the task");
}

// With "owner-secret" configured, only that exact bearer value passes.
class TokenTest : public ServiceTest {
 protected:
  TokenTest() : ServiceTest("owner-secret") {}
};

// A missing token and a token that merely extends the secret are both unauthorized; the exact
// token serves writes and reads alike.
TEST_F(TokenTest, OnlyTheStartingTokenIsTaken) {
  const std::string file = File("r.json", kRecipe);
  struct Case {
    std::vector<std::string> args;
    std::string token;
    std::string error;  // "" on success
  } cases[] = {
      {{"search", "retry"}, "", "unauthorized: missing or invalid bearer token"},
      {{"search", "retry"}, "owner-secretx", "unauthorized: missing or invalid bearer token"},
      {{"draft", "create", file}, "owner-secret", ""},
      {{"search", "retry"}, "owner-secret", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " with " + c.token);
    auto r = Tovo(c.args, c.token);
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
    } else {
      EXPECT_TOVO_FAILS(r, c.error);
    }
  }
}

// The owner routes refuse a member token before their answers run. That is why publishing a draft
// that was never created, or moving finding-1, which does not exist yet, reports forbidden and not
// not_found.
TEST_F(ServiceTest, MemberTokensTakeOnlyTheContributionRoads) {
  const std::string file = File("r.json", kRecipe);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"draft", "create", file},
           {"publish", "net/retry@1", "--expected-revision", "1"},
           {"finding", "transition", File("t.json", R"({"id":"finding-1","status":"fixed"})")},
       }) {
    EXPECT_TOVO_FAILS(Tovo(args, kMember), "forbidden: owner token required");
  }
}

// The program takes its token from --token, else from TOVO_TOKEN.
TEST(TestRegistryProgram, TakesItsTokenFromTheFlagOrTheEnvironment) {
  // The token is exported only when REGISTRY_TOKEN is set and unset once the registry starts, so
  // neither search inherits it. The script waits for the "serving" line and takes the URL after "
  // on ". The first search runs without a token and the second with t-1, and their statuses are
  // echoed. FLAGS is unquoted, so "--token t-1" splits into two arguments.
  const std::string script =
      "[ -z \"$REGISTRY_TOKEN\" ] || export TOVO_TOKEN=\"$REGISTRY_TOKEN\"\n"
      "rm -f \"$DIR/line\"; \"$REGISTRY\" 0 $FLAGS >\"$DIR/line\" & pid=$!\n"
      "unset TOVO_TOKEN\n"
      "while ! grep -q serving \"$DIR/line\" 2>/dev/null; do sleep 0.01; done\n"
      "url=$(sed 's/.* on //' \"$DIR/line\")\n"
      "TOVO_URL=$url \"$TOVO\" search retry; a=$?\n"
      "TOVO_URL=$url TOVO_TOKEN=t-1 \"$TOVO\" search retry; b=$?\n"
      "kill $pid; wait $pid; echo \"$a $b\"\n";
  // One directory serves both runs; the script removes the old line file before each start.
  TempDir dir;
  // The first pair passes the token by flag and the second through the environment; both must
  // refuse the tokenless search and accept t-1.
  for (auto [flags, env_token] : {std::pair{"--token t-1", ""}, std::pair{"", "t-1"}}) {
    ProcessOptions o;
    o.env = {{"REGISTRY", TOVO_TEST_REGISTRY_BIN},
             {"TOVO", TOVO_BIN},
             {"DIR", dir.path()},
             {"FLAGS", flags},
             {"PATH", "/usr/bin:/bin"}};
    // Empty in the flag run, so the script exports no TOVO_TOKEN.
    o.env["REGISTRY_TOKEN"] = env_token;
    auto r = RunProcess("/bin/sh", {"-c", script}, o);
    // Only the tokenless search writes to standard error and exits 1; the search with t-1 prints
    // the match and exits 0.
    EXPECT_EQ(r.err, "unauthorized: missing or invalid bearer token\n");
    EXPECT_EQ(r.out, "http/retry-backoff@2\tRetry with exponential backoff\n1 0\n");
  }
}

}  // namespace
}  // namespace testing_support

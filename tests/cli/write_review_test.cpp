// review, finding and assist through the real binary.
#include <string>
#include <vector>

#include "cli/write_support.h"

namespace write_test {
namespace {

using ReviewFindingTest = WriteTest;

// The decoded form of fixtures/write/finding.json: keys sorted, the later "z" kept,
// numbers with their own text.
const std::string kFindingValue =
    R"({"n":1e5,"note":"a\u003cb \u0026 c","recipe":"net/retry@3","severity":"high","z":2.50})";

// Each case runs the binary once and requires exactly one request with the given method, target
// and body, plus the default answer printed on stdout. Expected query strings list their
// parameters in alphabetical order and form-encode values: a space becomes "+", "/" becomes %2F,
// "@" %40, "&" %26. A bare "finding list" still ends its target with "?". Empty options such as
// "--limit=" and "--status=" add no parameter.
TEST_F(ReviewFindingTest, ActionsSendOneRequestAndPrintItsData) {
  std::string finding = Fixture("finding.json");
  std::string list = Temp("list.json", " [1.0, \"<\"]\n");
  std::string text = Temp("text.json", "\"moved\"");
  struct Case {
    std::vector<std::string> args;
    Want want;
    // The owner token is the default. The submit cases that override it show the routing. The full
    // member token and the bare member prefix go to /contributions/findings. An empty token, which
    // leaves TOVO_TOKEN unset, and a two-character slice of the prefix go to /findings.
    std::string token = kOwnerToken;
  } cases[] = {
      {{"review", "add", finding}, {"POST", "/reviews", kFindingValue}},
      {{"review", "list", "recipe://a/b@2"}, {"GET", "/reviews?ref=recipe%3A%2F%2Fa%2Fb%402", ""}},
      {{"review", "freshness", "a b"}, {"GET", "/freshness?ref=a+b", ""}},
      {{"review", "due"}, {"GET", "/sources?due=true", ""}},
      // Further arguments are ignored; empty options count as absent.
      {{"review", "due", "x", "y", "--limit=", "--after-version", ""},
       {"GET", "/sources?due=true", ""}},
      {{"review", "due", "--limit", "5", "--after-source", "s 1", "--after-recipe", "a/b",
        "--after-version", "2"},
       {"GET", "/sources?after_recipe=a%2Fb&after_source=s+1&after_version=2&due=true&limit=5",
        ""}},
      {{"finding", "list"}, {"GET", "/findings?", ""}},
      {{"finding", "list", "x@1", "--status", "open", "--limit", "5"},
       {"GET", "/findings?limit=5&ref=x%401&status=open", ""}},
      {{"finding", "list", "--severity", "high&low", "--offset", "10", "--status="},
       {"GET", "/findings?offset=10&severity=high%26low", ""}},
      {{"finding", "history", "a/b c"}, {"GET", "/findings/item?id=a%2Fb+c", ""}},
      {{"finding", "submit", finding, "--key", "k 1"},
       {"POST", "/findings", R"({"finding":)" + kFindingValue + R"(,"idempotency_key":"k 1"})"}},
      {{"finding", "submit", finding, "--key", "k 1"},
       {"POST", "/contributions/findings",
        R"({"finding":)" + kFindingValue + R"(,"idempotency_key":"k 1"})"},
       kMemberToken},
      {{"finding", "submit", finding, "--key", "k 1"},
       {"POST", "/findings", R"({"finding":)" + kFindingValue + R"(,"idempotency_key":"k 1"})"},
       ""},
      {{"finding", "submit", finding, "--key", "k"},
       {"POST", "/contributions/findings",
        R"({"finding":)" + kFindingValue + R"(,"idempotency_key":"k"})"},
       std::string(base::kMemberTokenPrefix)},
      {{"finding", "submit", finding, "--key", "k"},
       {"POST", "/findings", R"({"finding":)" + kFindingValue + R"(,"idempotency_key":"k"})"},
       std::string(base::kMemberTokenPrefix.substr(0, 2))},
      {{"finding", "transition", list}, {"POST", "/findings/transition", R"([1.0,"\u003c"])"}},
      {{"finding", "correction", text}, {"POST", "/findings/correction", R"("moved")"}},
      {{"finding", "fold", finding, "--json"}, {"POST", "/findings/fold", kFindingValue}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    // registry_ is shared by every case in the loop, so its log is cleared first; otherwise
    // ExpectRequests would also count the earlier cases' requests.
    registry_.ClearRequests();
    auto r = Tovo(c.args, c.token);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // kDefaultPrinted is the fixture's default answer printed back with sorted keys and two-space
    // indent. The "<&>" characters are escaped, and 1.50 keeps its text.
    EXPECT_EQ(r.out, kDefaultPrinted);
    // The token is passed along so the authorization header is checked too. An empty token must
    // produce no header at all.
    ExpectRequests({c.want}, c.token);
  }
}

// A refusal means exit status 1, empty stdout, the exact message plus newline on stderr, and no
// request recorded. The cases also fix the order of checks. An unknown option is reported even
// when the arguments are otherwise valid. A broken file is reported before a missing --key.
TEST_F(ReviewFindingTest, RefusedCommandsSendNothing) {
  std::string finding = Fixture("finding.json");
  std::string twoValues = Fixture("two-values.json");
  // A zero-byte file is refused as invalid JSON rather than read as an empty value.
  std::string empty = Temp("empty.json", "");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"review", "due", "--key", "k"}, "unknown option --key"},
      {{"review", "--offset", "1"}, "unknown option --offset"},
      {{"review"}, "review requires add FILE, list REF, freshness REF, or due"},
      {{"review", "add"}, "review add requires JSON file"},
      {{"review", "add", finding, "x"}, "review add requires JSON file"},
      {{"review", "add", twoValues}, "input contains trailing JSON"},
      {{"review", "add", empty}, "input must be valid JSON"},
      {{"review", "add", "missing.json"}, "cannot open input file"},
      {{"review", "list"}, "review list/freshness requires exact ref"},
      {{"review", "list", "a", "b"}, "review list/freshness requires exact ref"},
      {{"review", "freshness"}, "review list/freshness requires exact ref"},
      {{"review", "show", "x"}, "unknown review action"},
      {{"finding", "list", "--after-recipe", "x"}, "unknown option --after-recipe"},
      {{"finding"},
       "finding requires submit FILE, list [REF], history ID, transition FILE, correction FILE, "
       "or fold FILE"},
      {{"finding", "list", "a", "b"}, "finding list accepts one exact ref"},
      {{"finding", "history"}, "finding history requires an ID"},
      {{"finding", "history", "a", "b"}, "finding history requires an ID"},
      {{"finding", "submit", "--key", "k"}, "finding action requires a JSON file"},
      {{"finding", "fold", finding, "x"}, "finding action requires a JSON file"},
      {{"finding", "submit", finding}, "finding submit requires --key for safe retries"},
      {{"finding", "submit", finding, "--key="}, "finding submit requires --key for safe retries"},
      // A bad file is reported before the missing key.
      {{"finding", "submit", twoValues}, "input contains trailing JSON"},
      {{"finding", "transition", "."}, "input must be a regular file"},
      {{"finding", "close", "x"}, "unknown finding action"},
      {{"assist", "x", "--limit", "2"}, "unknown option --limit"},
      {{"assist"}, "assist requires an engineering task"},
      {{"assist", "--code", finding}, "assist requires an engineering task"},
      {{"assist", "x", "--code", "missing.txt"}, "cannot open input file"},
      {{"assist", "x", "--code", "."}, "input must be a regular file"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    ExpectFailure(Tovo(c.args), c.message);
    EXPECT_TRUE(registry_.requests().empty());
    // Clearing after each case keeps a request that wrongly reached the registry from also failing
    // the following cases.
    registry_.ClearRequests();
  }
}

TEST_F(ReviewFindingTest, AssistSendsTaskAndOptions) {
  // Invalid UTF-8 reaches the body as U+FFFD; "<" is escaped.
  std::string code = Temp("code.go", "if a < b {\n\xff}\n");
  struct Case {
    std::vector<std::string> args;
    std::string body;
  } cases[] = {
      {{"assist",      "fix",  "the",           "retry",
        "--code",      code,   "--lang",        "go",
        "--tokens",    "+200", "--constraints", R"({"z":1.50,"a":[]} trailing)",
        "--tokenizer", "t",    "--runtime",     "r",
        "--framework", "f",    "--format",      "md"},
       R"({"task":"fix the retry","options":{"language":"go","framework":"f","runtime":"r",)"
       R"("constraints":{"a":[],"z":1.50},"code_context":"if a \u003c b {\n\ufffd}\n",)"
       R"("token_budget":200,"tokenizer":"t","format":"md"}})"},
      {{"assist", "plain task", "--code="},
       R"({"task":"plain task","options":{"token_budget":6000,"tokenizer":"","format":""}})"},
  };
  for (const auto& c : cases) {
    registry_.ClearRequests();
    auto r = Tovo(c.args);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // There is no SCOPED_TRACE here, so a failure can be matched to its case only by the expected
    // body.
    ExpectRequests({{"POST", "/assist", c.body}});
  }
}

// The reply is printed as a fixed record in declared member order, not sorted. Members the record
// lacks ("unknown", "extra", "zzz") are dropped. Members the reply lacks are printed with zero
// values. Absent arrays print null. "<" and ">" are escaped. The timestamp is written again with
// its trailing zero dropped from the fraction (.120 becomes .12) and its offset kept.
TEST_F(ReviewFindingTest, AssistPrintsEveryRecordMemberAndNothingElse) {
  registry_.SetHandler([](const RecordedRequest&) -> std::optional<Reply> {
    return Reply::Data(R"({"guidance":"use <backoff>","unknown":1,"citations":["a"],)"
                       R"("bundle":{"context":"c","tokens":12,"extra":true,"sections":)"
                       R"([{"kind":"k","text":"t","required":true,"sources":[{"recipe":"r@1"}]}]},)"
                       R"("execution":{"model":"m","temperature":-1,"max_output_tokens":4096,)"
                       R"("generated_at":"2026-03-04T05:06:07.120+01:00","zzz":"q"}})");
  });
  // With --json the output has the same indented form as without it, as the next test shows for
  // plain "assist".
  auto r = Tovo({"assist", "x", "--json"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, R"({
  "guidance": "use \u003cbackoff\u003e",
  "code": "",
  "explanation": "",
  "citations": [
    "a"
  ],
  "bundle": {
    "context": "c",
    "tokens": 12,
    "token_budget": 0,
    "tokenizer": "",
    "tokenizer_revision": "",
    "compiler_policy": "",
    "resolved_digest": "",
    "compile_digest": "",
    "sections": [
      {
        "kind": "k",
        "text": "t",
        "required": true,
        "sources": [
          {
            "recipe": "r@1"
          }
        ]
      }
    ],
    "omissions": null,
    "unresolved": null
  },
  "execution": {
    "resolved_digest": "",
    "compile_digest": "",
    "model": "m",
    "model_revision": "",
    "temperature": -1,
    "max_output_tokens": 4096,
    "generated_at": "2026-03-04T05:06:07.12+01:00",
    "code_context_hash": "",
    "reproducibility": ""
  }
}
)");
}

// An empty object, a null reply and a null timestamp all print the same zero record. The missing
// time prints as the zero timestamp, and citations and sections print null instead of empty
// arrays.
TEST_F(ReviewFindingTest, AssistPrintsEmptyMembersForAnEmptyAnswer) {
  const std::string kEmpty = R"({
  "guidance": "",
  "code": "",
  "explanation": "",
  "citations": null,
  "bundle": {
    "context": "",
    "tokens": 0,
    "token_budget": 0,
    "tokenizer": "",
    "tokenizer_revision": "",
    "compiler_policy": "",
    "resolved_digest": "",
    "compile_digest": "",
    "sections": null,
    "omissions": null,
    "unresolved": null
  },
  "execution": {
    "resolved_digest": "",
    "compile_digest": "",
    "model": "",
    "model_revision": "",
    "temperature": 0,
    "max_output_tokens": 0,
    "generated_at": "0001-01-01T00:00:00Z",
    "code_context_hash": "",
    "reproducibility": ""
  }
}
)";
  for (std::string data : {"{}", "null", R"({"execution":{"generated_at":null}})"}) {
    SCOPED_TRACE(data);
    // The data string is captured by value, so each handler keeps its own copy of the reply text
    // for that iteration.
    registry_.SetHandler(
        [data](const RecordedRequest&) -> std::optional<Reply> { return Reply::Data(data); });
    auto r = Tovo({"assist", "x"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kEmpty);
  }
}

// Each reply carries one member of the wrong form, and every one of them fails the whole command.
// The cases are a timestamp with a space instead of "T", a fractional temperature (an integer such
// as -1 is accepted above), a quoted max_output_tokens, a number inside citations, and an array at
// the top level.
TEST_F(ReviewFindingTest, AssistRefusesMembersOfTheWrongType) {
  for (std::string data :
       {R"({"execution":{"generated_at":"2026-03-04 05:06:07Z"}})",
        R"({"execution":{"temperature":0.5}})", R"({"execution":{"max_output_tokens":"1"}})",
        R"({"citations":[1]})", R"([])"}) {
    SCOPED_TRACE(data);
    registry_.SetHandler(
        [data](const RecordedRequest&) -> std::optional<Reply> { return Reply::Data(data); });
    ExpectFailure(Tovo({"assist", "x"}), "registry returned invalid data");
  }
}

}  // namespace
}  // namespace write_test

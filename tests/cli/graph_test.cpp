// The resolved read commands through the real binary against the catalogue of
// the test registry: requests, exact outputs, verification, and the bundle on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "base/json.h"
#include "base/record.h"
#include "registry/catalogue.h"
#include "registry/registry.h"
#include "support/tovo.h"
#include "tovo/cli/pull.h"
#include "tovo/recipe/recipe.h"
#include "tovo/resolver/manifest.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;
namespace json = base::json;
using tovo::resolver::Manifest;

// One catalogue shared by every test in the file, built on first use; the handlers answer from it
// and the expectations are computed from it.
const Catalogue& Cat() {
  static const Catalogue c;
  return c;
}

// Resolves to a graph of three recipes, as the pull summary shows.
const char kRetry[] = "recipe://http/retry-backoff@2";

Manifest Resolved(const std::vector<std::string>& roots) {
  // Computes locally the manifest the registry sends for these roots.
  auto m = Cat().Resolve(roots);
  EXPECT_TRUE(m.has_value());
  return *m;
}

std::string Printed(const json::Value& v) {
  return json::Write(v, json::Escape::Print, json::Layout::Indent2) + "\n";
}

json::Value DataOf(const Reply& reply) {
  auto v = json::Read(reply.body);
  EXPECT_TRUE(v.has_value());
  // The reply envelope's data member, or a null value when it has none.
  const json::Value* d = v->find("data");
  return d ? *d : json::Value();
}

// The catalogue (of `generated` more recipes), with its resolved manifests passed
// through `change`.
RegistryHandler Rewriting(std::function<void(Manifest&)> change, std::size_t generated = 0) {
  // The static catalogue gets a no-op deleter so both branches yield the same shared_ptr type and
  // the static is never freed; a generated catalogue is owned by the handler.
  auto cat = generated == 0 ? std::shared_ptr<const Catalogue>(&Cat(), [](const Catalogue*) {})
                            : std::make_shared<const Catalogue>(generated);
  return [change, cat](const RecordedRequest& r) -> std::optional<Reply> {
    auto reply = cat->Answer(r);
    // Only successful answers to /resolve are rewritten; errors and other paths pass through
    // unchanged, so only the resolving commands see the change.
    if (!reply || r.path != "/resolve" || reply->status != 200) return reply;
    Manifest m;
    // The answer is decoded, changed and encoded compact again; the digest stays as it was unless
    // change recomputes it, which is how Tamper leaves a hash mismatch.
    EXPECT_TRUE(json::Decode(DataOf(*reply), m));
    change(m);
    return Reply::Data(json::ToJson(m, json::Escape::Print, json::Layout::Compact));
  };
}

// A lock file written by hand from the catalogue's recipes; its content hashes and
// digest were computed apart from the client (Python's json and hashlib).
std::string LockFixture(const std::string& name) {
  // Read from the source tree, so the expected bytes are the files under tests/fixtures/graph.
  return ReadFile(std::string(TOVO_SOURCE_DIR) + "/tests/fixtures/graph/" + name);
}

// Another graph in which every recipe changes (hashes and digest made afresh), so
// that each replaced file shows.
void ChangeEveryRecipe(Manifest& m) {
  for (auto& node : *m.nodes) {
    // Every title changes, so every recipe file's bytes differ from the old bundle's.
    node.content.as_object()["title"] = "Changed";
    // Each hash is recomputed from the canonical content and the digest after all of them, so the
    // changed graph still verifies.
    node.hash = tovo::recipe::Canonical(node.content.as_object())->hash;
  }
  m.digest = tovo::resolver::Digest(m);
}

// Changes one node's content after the digest and hashes were made.
void Tamper(Manifest& m) { (*m.nodes).back().content.as_object()["title"] = "Changed"; }

struct Registry {
  TestRegistry reg;
  // Defaults to the plain catalogue; tests pass rewriting or failing handlers instead.
  explicit Registry(RegistryHandler h = CatalogueHandler()) { reg.SetHandler(std::move(h)); }
  std::map<std::string, std::string> RegistryEnv() const { return {{"TOVO_URL", reg.origin()}}; }
  ProcessResult Run(const std::vector<std::string>& args, const std::string& cwd = "") {
    // Cleared first so Log lists only the requests of this run.
    reg.ClearRequests();
    return RunTovo(args, RegistryEnv(), cwd);
  }
  // Method, target and body of every request, one per line.
  std::vector<std::string> Log() const {
    std::vector<std::string> out;
    for (const auto& r : reg.requests()) {
      // A request without a body is logged as method and target only.
      out.push_back(r.method + " " + r.target + (r.body.empty() ? "" : " " + r.body));
    }
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST(GraphCommands, ResolveSendsTheTargetAndRetriesABareWordAsCode) {
  Registry r;
  struct Case {
    std::string input;
    Lines requests;
    std::string err;  // "" for success
  };
  const Case cases[] = {
      {"rb",
       {R"(POST /resolve {"ref":"recipe://rb@latest"})", R"(POST /resolve {"code":"rb"})"},
       ""},
      {"jitter", {R"(POST /resolve {"ref":"recipe://jitter@latest"})"}, ""},
      {"short:tb", {R"(POST /resolve {"code":"tb"})"}, ""},
      {"composition:jitter@1,http/timeout-budget",
       {R"(POST /resolve {"composition":"composition:jitter@1,http/timeout-budget"})"},
       ""},
      {"nope",
       {R"(POST /resolve {"ref":"recipe://nope@latest"})", R"(POST /resolve {"code":"nope"})"},
       "not_found: unknown short code"},
      {"nope@1", {R"(POST /resolve {"ref":"recipe://nope@1"})"}, "not_found: recipe not found"},
      {"recipe://http/nope",
       {R"(POST /resolve {"ref":"recipe://http/nope@latest"})"},
       "not_found: recipe not found"},
      {"Nope", {}, "reference: invalid recipe identity"},
      {"http://example.com/r/x", {}, "recipe URL must belong to the configured registry"},
  };
  for (const Case& c : cases) {
    auto res = r.Run({"resolve", c.input});
    EXPECT_EQ(r.Log(), c.requests) << c.input;
    if (c.err.empty()) {
      EXPECT_EQ(res.status, 0) << c.input << ": " << res.err;
      EXPECT_EQ(res.err, "");
    } else {
      EXPECT_TOVO_FAILS(res, c.err);
    }
  }
}

TEST(GraphCommands, OnlyA404IsRetriedAsShortCode) {
  struct Case {
    Reply first;
    Lines requests;
    const char* err;
  };
  // A 500, a 410 and a malformed answer to the ref request each end the run after that one
  // request; only the 404 of the previous test leads to the short-code retry.
  const Case cases[] = {
      {Reply::Error(500, "internal", "down"),
       {R"(POST /resolve {"ref":"recipe://rb@latest"})"},
       "internal: down"},
      {Reply::Error(410, "gone", "old"),
       {R"(POST /resolve {"ref":"recipe://rb@latest"})"},
       "gone: old"},
      {Reply::Data("[]"),
       {R"(POST /resolve {"ref":"recipe://rb@latest"})"},
       "registry returned invalid data"},
  };
  for (const Case& c : cases) {
    Reply first = c.first;
    Registry r([first](const RecordedRequest& q) -> std::optional<Reply> {
      // Any request carrying a ref gets the case's reply while code requests reach the catalogue,
      // so a retry would show as a second logged request.
      if (q.body.find("\"ref\"") != std::string::npos) return first;
      return Cat().Answer(q);
    });
    EXPECT_TOVO_FAILS(r.Run({"resolve", "rb"}), c.err);
    EXPECT_EQ(r.Log(), c.requests) << c.err;
  }
}

TEST(GraphCommands, ResolvePrintsTheManifestInDeclaredOrder) {
  Registry r;
  auto res = r.Run({"resolve", "rb"});
  ASSERT_EQ(res.status, 0) << res.err;
  // The lock file built by the client library and the fixture computed apart from it must agree
  // byte for byte.
  EXPECT_EQ(res.out, tovo::cli::LockFileBytes(Resolved({kRetry})));
  EXPECT_EQ(res.out, LockFixture("retry-backoff-2.lock.json"));
  auto jitter = r.Run({"resolve", "jitter@1"});
  ASSERT_EQ(jitter.status, 0) << jitter.err;
  EXPECT_EQ(jitter.out, LockFixture("jitter-1.lock.json"));
  // Declared member order, not key order; unset edges of a registry print as null.
  EXPECT_EQ(res.out.rfind("{\n  \"policy\": \"pinned-closure-v1\",\n  \"roots\": [\n", 0), 0u);
  EXPECT_NE(res.out.find("\"resolved_digest\": \"sha256:"), std::string::npos);
  EXPECT_NE(res.out.find("deadline \\u003e 0"), std::string::npos);

  Registry unset(Rewriting([](Manifest& m) {
    // Edges are removed and the digest recomputed without them, so the answer still verifies and
    // only the printing of the missing member is checked.
    m.edges.reset();
    m.digest = tovo::resolver::Digest(m);
  }));
  auto u = unset.Run({"resolve", "jitter@1"});
  ASSERT_EQ(u.status, 0) << u.err;
  EXPECT_NE(u.out.find("\n  \"edges\": null,\n"), std::string::npos) << u.out;
}

TEST(GraphCommands, OneArgumentCommandsRefuseOtherCountsBeforeAnyRequest) {
  Registry r;
  // Each one-argument command runs with no argument and with two; the count check must fire before
  // any request is sent.
  for (std::string cmd : {"inspect", "explain", "resolve", "context", "pull"}) {
    for (const Lines& args : {Lines{}, Lines{"rb", "jitter"}}) {
      Lines argv{cmd};
      argv.insert(argv.end(), args.begin(), args.end());
      EXPECT_TOVO_FAILS(r.Run(argv), cmd + " requires one recipe ref or short link");
      EXPECT_TRUE(r.Log().empty()) << cmd;
    }
  }
  // compose takes any number of roots but none.
  EXPECT_TOVO_FAILS(r.Run({"compose"}), "compose requires recipe roots");
  EXPECT_TRUE(r.Log().empty());
}

TEST(GraphCommands, VerificationFailuresPrintAndSendNothingMore) {
  struct Case {
    const char* name;
    std::function<void(Manifest&)> change;
    const char* err;
  };
  // Each change breaks one verification step; the root outside the graph has its digest recomputed
  // so that only the missing root fails.
  const Case cases[] = {
      {"content changed", Tamper, "recipe content hash mismatch"},
      {"digest changed", [](Manifest& m) { m.digest = "sha256:00"; },
       "resolved manifest digest mismatch"},
      {"content not an object", [](Manifest& m) { (*m.nodes)[0].content = json::Value("recipe"); },
       "registry returned invalid data"},
      {"root outside the graph",
       [](Manifest& m) {
         m.roots->push_back("recipe://other@1");
         m.digest = tovo::resolver::Digest(m);
       },
       "missing resolved root"},
  };
  for (const Case& c : cases) {
    Registry r(Rewriting(c.change));
    // Every command that resolves must verify the answer before it prints or writes.
    for (std::string cmd : {"resolve", "context", "pull", "explain"}) {
      TempDir dir;
      SCOPED_TRACE(std::string(c.name) + " " + cmd);
      EXPECT_TOVO_FAILS(r.Run({cmd, "http/retry-backoff@2"}, dir.path()), c.err);
      EXPECT_EQ(r.Log().size(), 1u) << c.name << " " << cmd;  // the resolve only
      // pull writes nothing when verification fails, so the run's directory stays empty.
      EXPECT_TRUE(fs::is_empty(dir.path())) << c.name << " " << cmd;
    }
  }
}

// Answers every resolve request with the verified graph of `roots`, whatever it asked.
RegistryHandler AnsweringWith(std::vector<std::string> roots) {
  // The request body is ignored and the answer is always the verified graph of roots, so checking
  // that the graph matches what was asked is left to the client.
  return [roots](const RecordedRequest& q) -> std::optional<Reply> {
    if (q.path != "/resolve") return Cat().Answer(q);
    auto m = Cat().Resolve(roots);
    EXPECT_TRUE(m.has_value());
    return Reply::Data(json::ToJson(*m, json::Escape::Print, json::Layout::Compact));
  };
}

TEST(GraphCommands, AGraphOfAnotherRecipeIsRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> roots;  // what the registry answers
    std::string input;
    const char* err;  // nullptr: the graph answers the request
  };
  // A pinned ref must appear among the answer's roots, and an extra root of another recipe still
  // fails; a floating ref accepts any version of the same identity; short codes and compositions
  // are mapped by the registry and not checked against the answer.
  const Case cases[] = {
      {"another recipe", {"recipe://http/timeout-budget@1"}, "jitter@1", "missing resolved root"},
      {"another recipe, floating",
       {"recipe://http/timeout-budget@1"},
       "jitter",
       "missing resolved root"},
      {"another version",
       {"recipe://http/retry-backoff@2"},
       "http/retry-backoff@1",
       "missing resolved root"},
      {"one of two roots is another recipe",
       {"recipe://jitter@1", "recipe://http/timeout-budget@1"},
       "jitter@1",
       "missing resolved root"},
      {"the pinned recipe", {"recipe://jitter@1"}, "jitter@1", nullptr},
      {"any version of a floating reference",
       {"recipe://http/retry-backoff@2"},
       "http/retry-backoff@latest",
       nullptr},
      {"a short code is the registry's to map",
       {"recipe://http/timeout-budget@1"},
       "short:jit",
       nullptr},
      {"a composition is the registry's to map",
       {"recipe://http/timeout-budget@1"},
       "composition:jitter@1",
       nullptr},
  };
  for (const Case& c : cases) {
    Registry r(AnsweringWith(c.roots));
    for (std::string cmd : {"resolve", "context", "pull", "explain", "inspect"}) {
      // explain reads a short code or a bare word as a code and resolves nothing;
      // inspect asks the inspect endpoint first, which fails here.
      if (cmd == "explain" && c.input.find_first_of("/@:") == std::string::npos) continue;
      if (cmd == "explain" && c.input.starts_with("short:")) continue;
      SCOPED_TRACE(std::string(c.name) + ": " + cmd + " " + c.input);
      TempDir dir;
      Registry* reg = &r;
      // Holds the inspect case's own registry for this iteration; reg points at it instead of r.
      std::optional<Registry> no_inspect;
      if (cmd == "inspect") {
        std::vector<std::string> roots = c.roots;
        no_inspect.emplace([roots](const RecordedRequest& q) -> std::optional<Reply> {
          // The inspect endpoint fails so that inspect falls back to resolving and meets the same
          // root check.
          if (q.path == "/recipes/inspect") return Reply::Error(500, "internal", "down");
          return AnsweringWith(roots)(q);
        });
        reg = &*no_inspect;
      }
      auto res = reg->Run({cmd, c.input}, dir.path());
      if (c.err) {
        EXPECT_TOVO_FAILS(res, c.err);
        // No command writes anything once the root check fails.
        EXPECT_TRUE(fs::is_empty(dir.path()));
        // Nothing is sent after the resolve request.
        EXPECT_EQ(reg->Log().back().rfind("POST /resolve ", 0), 0u) << reg->Log().back();
      } else {
        EXPECT_EQ(res.status, 0) << res.err;
      }
    }
  }
}

TEST(GraphCommands, InspectAsksTheInspectEndpointForReferences) {
  Registry r;
  auto res = r.Run({"inspect", "http/retry-backoff@1"});
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(r.Log(), Lines{"GET /recipes/inspect?ref=recipe%3A%2F%2Fhttp%2Fretry-backoff%401"});
  RecordedRequest q;
  q.method = "GET";
  q.path = "/recipes/inspect";
  q.query = "ref=recipe%3A%2F%2Fhttp%2Fretry-backoff%401";
  // The output is the catalogue's inspect data, reindented.
  EXPECT_EQ(res.out, Printed(DataOf(*Cat().Answer(q))));
}

TEST(GraphCommands, InspectFallsBackToTheVerifiedGraph) {
  // Every fallback prints the first node's content, the root of the resolved graph.
  const std::string root_content = Printed((*Resolved({kRetry}).nodes)[0].content);
  struct Case {
    const char* name;
    std::optional<Reply> inspect;  // the inspect endpoint's answer; nullopt: catalogue's
    std::string input;
    Lines requests;
  };
  const std::string resolve_ref = R"(POST /resolve {"ref":"recipe://http/retry-backoff@2"})";
  const std::string inspect = "GET /recipes/inspect?ref=recipe%3A%2F%2Fhttp%2Fretry-backoff%402";
  // An error, a non-object data member or a non-JSON body from inspect each lead to one resolve of
  // the same ref; a short code or a short link skips inspect, and a bare word goes through
  // inspect, the ref resolve and then the code resolve.
  const Case cases[] = {
      {"registry error",
       Reply::Error(500, "internal", "broken"),
       "http/retry-backoff@2",
       {inspect, resolve_ref}},
      {"data not an object", Reply::Data("[1]"), "http/retry-backoff@2", {inspect, resolve_ref}},
      {"not JSON",
       Reply{200, "<html>", "text/html", {}, 0, false, 0},
       "http/retry-backoff@2",
       {inspect, resolve_ref}},
      {"short code", std::nullopt, "short:rb", {R"(POST /resolve {"code":"rb"})"}},
      {"short link", std::nullopt, "", {R"(POST /resolve {"code":"rb"})"}},
      {"bare word: inspect, resolve, then the short code",
       std::nullopt,
       "rb",
       {"GET /recipes/inspect?ref=recipe%3A%2F%2Frb%40latest",
        R"(POST /resolve {"ref":"recipe://rb@latest"})", R"(POST /resolve {"code":"rb"})"}},
  };
  for (const Case& c : cases) {
    auto answer = c.inspect;
    Registry r([answer](const RecordedRequest& q) -> std::optional<Reply> {
      if (answer && q.path == "/recipes/inspect") return answer;
      return Cat().Answer(q);
    });
    // An empty input stands for the registry's own short link, built from its origin once the
    // server is up.
    std::string input = *c.input.data() ? c.input : r.reg.origin() + "/r/rb";
    auto res = r.Run({"inspect", input});
    EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
    EXPECT_EQ(res.out, root_content) << c.name;
    EXPECT_EQ(r.Log(), c.requests) << c.name;
  }
}

TEST(GraphCommands, InspectPrintsANullAnswerWithoutFallingBack) {
  Registry r([](const RecordedRequest& q) -> std::optional<Reply> {
    if (q.path == "/recipes/inspect") return Reply::Data("null");
    return Cat().Answer(q);
  });
  auto res = r.Run({"inspect", "jitter"});
  ASSERT_EQ(res.status, 0) << res.err;
  // A null data member is printed as it is and no resolve follows, unlike the array answer of the
  // previous test.
  EXPECT_EQ(res.out, "null\n");
  EXPECT_EQ(r.Log(), Lines{"GET /recipes/inspect?ref=recipe%3A%2F%2Fjitter%40latest"});
}

TEST(GraphCommands, InspectFallbackNeedsTheRootSpelledAsANode) {
  // Verification accepts a node written without the prefix; the fallback
  // compares the first root with the node references byte for byte.
  Registry r(Rewriting([](Manifest& m) {
    (*m.nodes)[0].ref = "jitter@1";
    m.digest = tovo::resolver::Digest(m);
  }));
  // inspect's fallback needs the node spelled exactly as the first root, so it fails while resolve
  // of the same answer succeeds.
  EXPECT_TOVO_FAILS(r.Run({"inspect", "short:jit"}), "resolved root missing");
  EXPECT_EQ(r.Run({"resolve", "short:jit"}).status, 0);
}

TEST(GraphCommands, ExplainAsksForShortCodesAndResolvesReferences) {
  Registry r;
  auto res = r.Run({"explain", "rb"});
  ASSERT_EQ(res.status, 0) << res.err;
  // A bare word goes to the short-code endpoint only.
  EXPECT_EQ(r.Log(), Lines{"GET /short/rb"});
  EXPECT_EQ(res.out,
            "{\n  \"code\": \"rb\",\n  \"ref\": \"recipe://http/retry-backoff@2\",\n"
            "  \"title\": \"Retry with exponential backoff\"\n}\n");

  // A code containing a slash is refused before any request.
  EXPECT_TOVO_FAILS(r.Run({"explain", "short:a b/c"}), "invalid short code");
  EXPECT_TOVO_FAILS(r.Run({"explain", "short:a b"}), "not_found: unknown short code");
  // A space is sent percent-encoded as %20.
  EXPECT_EQ(r.Log(), Lines{"GET /short/a%20b"});
  EXPECT_TOVO_FAILS(r.Run({"explain", "short:a+b&c=d@e:f$g"}), "not_found: unknown short code");
  // Characters such as + & = @ : $ go into the path unencoded.
  EXPECT_EQ(r.Log(), Lines{"GET /short/a+b&c=d@e:f$g"});
  EXPECT_TOVO_FAILS(r.Run({"explain", "short:a,b;c%d~\xC3\xA9_.-"}),
                    "not_found: unknown short code");
  // Comma, semicolon and percent are encoded, tilde, underscore, dot and dash kept, and each byte
  // above ASCII percent-encoded.
  EXPECT_EQ(r.Log(), Lines{"GET /short/a%2Cb%3Bc%25d~%C3%A9_.-"});
  EXPECT_TOVO_FAILS(r.Run({"explain", "Upper"}), "reference: invalid recipe identity");
  // An upper-case word is refused as an identity before any request.
  EXPECT_TRUE(r.Log().empty());

  auto m = r.Run({"explain", "http/retry-backoff@2"});
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_EQ(r.Log(), Lines{R"(POST /resolve {"ref":"recipe://http/retry-backoff@2"})"});
  // A ref is resolved and printed as the lock file, as resolve prints it.
  EXPECT_EQ(m.out, tovo::cli::LockFileBytes(Resolved({kRetry})));
  EXPECT_EQ(m.out, LockFixture("retry-backoff-2.lock.json"));
}

TEST(GraphCommands, ComposeSendsEveryRootUnverified) {
  // The resolve answers are tampered with, yet compose succeeds: it takes only the resolved root
  // refs from them and does not verify the graphs.
  Registry r(Rewriting(Tamper));
  auto res = r.Run({"compose", "rb", "jitter@1"});
  ASSERT_EQ(res.status, 0) << res.err;
  // Each root is resolved as resolve does it, rb by ref and then by code, and compose then sends
  // the resolved refs in argument order.
  Lines want = {R"(POST /resolve {"ref":"recipe://rb@latest"})", R"(POST /resolve {"code":"rb"})",
                R"(POST /resolve {"ref":"recipe://jitter@1"})",
                R"(POST /compose {"roots":["recipe://http/retry-backoff@2","recipe://jitter@1"]})"};
  EXPECT_EQ(r.Log(), want);
  EXPECT_EQ(res.out,
            "{\n"
            "  \"composition\": \"composition:recipe://http/retry-backoff@2,recipe://jitter@1\",\n"
            "  \"recipes\": [\n"
            "    \"http/retry-backoff@2\",\n"
            "    \"jitter@1\",\n"
            "    \"http/timeout-budget@1\"\n"
            "  ],\n"
            "  \"roots\": [\n"
            "    \"recipe://http/retry-backoff@2\",\n"
            "    \"recipe://jitter@1\"\n"
            "  ]\n"
            "}\n");
  // A failing root stops compose after its two resolve requests, before /compose is sent.
  EXPECT_TOVO_FAILS(r.Run({"compose", "jitter", "nope@1"}), "not_found: recipe not found");
  EXPECT_EQ(r.Log().size(), 2u);
}

TEST(GraphCommands, ContextSendsOptionsAndRootsAndPrintsTheText) {
  Registry r;
  auto text = r.Run({"context", "jitter@1"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "## Full jitter (jitter@1)\nSpread retries of many clients over time.\n"
            "- Draw the delay uniformly from [0, limit).\n");
  // Without options the body still carries token_budget 6000 and empty tokenizer and format;
  // language and constraints are left out.
  EXPECT_EQ(
      r.Log().back(),
      R"(POST /context {"options":{"token_budget":6000,"tokenizer":"","format":""},"roots":["recipe://jitter@1"]})");

  // +50 becomes 50; the constraints' keys are sent sorted, < escaped, and the number 1.50 kept as
  // written.
  auto js = r.Run({"context", "jitter@1", "--json", "--lang", "go", "--tokens", "+50",
                   "--constraints", R"({"b":1.50,"a":"<"})", "--format", "md"});
  ASSERT_EQ(js.status, 0) << js.err;
  EXPECT_EQ(
      r.Log().back(),
      R"(POST /context {"options":{"language":"go","constraints":{"a":"\u003c","b":1.50},"token_budget":50,"tokenizer":"","format":"md"},"roots":["recipe://jitter@1"]})");
  const std::string digest = Resolved({"recipe://jitter@1"}).digest;
  EXPECT_EQ(js.out,
            "{\n"
            "  \"context\": \"## Full jitter (jitter@1)\\nSpread retries of many clients over "
            "time.\\n- Draw the delay uniformly from [0, limit).\\n\",\n"
            "  \"tokens\": 19,\n"
            "  \"token_budget\": 50,\n"
            "  \"tokenizer\": \"whitespace\",\n"
            "  \"tokenizer_revision\": \"1\",\n"
            "  \"compiler_policy\": \"catalogue-context-v1\",\n"
            "  \"resolved_digest\": \"" +
                digest +
                "\",\n"
                "  \"compile_digest\": \"sha256:"
                "e1dbe67c0ac2a231ddabf1d4eab526cf85bf456ddfcc05c8d08808be5094ee67\",\n"
                "  \"sections\": [\n"
                "    {\n"
                "      \"kind\": \"recipe\",\n"
                "      \"text\": \"## Full jitter (jitter@1)\\nSpread retries of many clients over "
                "time.\\n- Draw the delay uniformly from [0, limit).\\n\",\n"
                "      \"required\": true,\n"
                "      \"sources\": [\n"
                "        {\n"
                "          \"recipe\": \"recipe://jitter@1\"\n"
                "        }\n"
                "      ]\n"
                "    }\n"
                "  ],\n"
                "  \"omissions\": [],\n"
                "  \"unresolved\": []\n"
                "}\n");
}

TEST(GraphCommands, ContextOptionsLeaveOutEmptyMembers) {
  struct Case {
    Lines options;
    const char* body;
  };
  // An empty constraints object, null constraints and an empty --lang leave their members out;
  // given options appear as framework, runtime, constraints, with & escaped.
  const Case cases[] = {
      {{"--constraints", "{}", "--lang="},
       R"({"options":{"token_budget":6000,"tokenizer":"","format":""},"roots":["recipe://jitter@1"]})"},
      {{"--constraints", "null"},
       R"({"options":{"token_budget":6000,"tokenizer":"","format":""},"roots":["recipe://jitter@1"]})"},
      {{"--runtime", "jvm", "--framework", "f&b", "--tokenizer", "t", "--constraints",
        R"({"k":[]})"},
       R"({"options":{"framework":"f\u0026b","runtime":"jvm","constraints":{"k":[]},"token_budget":6000,"tokenizer":"t","format":""},"roots":["recipe://jitter@1"]})"},
  };
  Registry r;
  for (const Case& c : cases) {
    Lines args{"context", "jitter@1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto res = r.Run(args);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(r.Log().back(), std::string("POST /context ") + c.body);
  }
}

TEST(GraphCommands, ContextBundleForms) {
  struct Case {
    const char* name;
    const char* data;
    bool json;
    std::string out;  // or the error when status is 1
    int status;
  };
  // Plain output prints the context text exactly, with no line feed added; JSON output prints
  // every declared member, zero or empty when missing and null for missing lists, and drops
  // unknown members; a source with empty source_ids prints without that member; a member of the
  // wrong type fails the run.
  const Case cases[] = {
      {"empty text", R"({"context":""})", false, "", 0},
      {"no final newline added", R"({"context":"a\nb"})", false, "a\nb", 0},
      {"lists left out print null, surplus members dropped", R"({"context":"x","extra":1})", true,
       "{\n  \"context\": \"x\",\n  \"tokens\": 0,\n  \"token_budget\": 0,\n  \"tokenizer\": "
       "\"\",\n"
       "  \"tokenizer_revision\": \"\",\n  \"compiler_policy\": \"\",\n  \"resolved_digest\": "
       "\"\",\n"
       "  \"compile_digest\": \"\",\n  \"sections\": null,\n  \"omissions\": null,\n"
       "  \"unresolved\": null\n}\n",
       0},
      {"empty source ids left out",
       R"({"omissions":[{"kind":"k","reason":"r","sources":[{"recipe":"x","source_ids":[]},{"recipe":"y","source_ids":["d"]}]}]})",
       true,
       "\"sources\": [\n        {\n          \"recipe\": \"x\"\n        },\n        {\n"
       "          \"recipe\": \"y\",\n          \"source_ids\": [\n            \"d\"\n",
       0},
      {"tokens as text", R"({"context":"x","tokens":"3"})", false, "registry returned invalid data",
       1},
      {"section not an object", R"({"sections":[1]})", true, "registry returned invalid data", 1},
  };
  for (const Case& c : cases) {
    std::string data = c.data;
    Registry r([data](const RecordedRequest& q) -> std::optional<Reply> {
      if (q.path == "/context") return Reply::Data(data);
      return Cat().Answer(q);
    });
    Lines args{"context", "jitter@1"};
    if (c.json) args.push_back("--json");
    auto res = r.Run(args);
    if (c.status == 1) {
      EXPECT_TOVO_FAILS(res, c.out);
    } else if (std::string(c.name) == "empty source ids left out") {
      EXPECT_NE(res.out.find(c.out), std::string::npos) << res.out;
    } else {
      EXPECT_EQ(res.status, 0) << c.name << ": " << res.err;
      EXPECT_EQ(res.out, c.out) << c.name;
    }
  }
}

// ---- pull ----

struct Entry {
  // file, dir or link.
  std::string type;
  // Permission bits from lstat, setuid, setgid and sticky included.
  unsigned mode = 0;
  // File bytes or link target; empty for directories.
  std::string content;
  // The defaulted comparison lets whole listings be compared before and after a run.
  bool operator==(const Entry&) const = default;
};
using Listing = std::map<std::string, Entry>;

// Every entry below `root`, links not followed: type, permission bits, content.
Listing List(const std::string& root) {
  Listing out;
  // The iterator does not descend into directory links by default, and lstat reports a link as a
  // link, so a link's target never shows as part of the tree.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st;
    EXPECT_EQ(::lstat(it->path().c_str(), &st), 0);
    Entry e;
    e.mode = st.st_mode & 07777;
    if (S_ISLNK(st.st_mode)) {
      e.type = "link";
      e.content = fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      e.type = "dir";
    } else {
      e.type = "file";
      e.content = ReadFile(it->path().string());
    }
    // Keys are relative to root, so listings compare across directories and the map orders them by
    // path.
    out[fs::relative(it->path(), root).string()] = e;
  }
  return out;
}

// Runs tovo under /bin/sh after `setup` (umask, ulimit).
ProcessResult RunUnderShell(const Registry& r, const std::string& setup, const Lines& args,
                            const std::string& cwd) {
  ProcessOptions o;
  o.env = r.RegistryEnv();
  o.cwd = cwd;
  // exec replaces the shell, so the umask or ulimit set by setup applies to tovo and its exit
  // status is the result; sh becomes $0, and the binary with its arguments becomes $@.
  Lines argv{"-c", setup + "; exec \"$@\"", "sh", TOVO_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess("/bin/sh", argv, o);
}

// The canonical bytes of jitter@1: sorted keys, compact, one line feed at the end.
const char kJitterFile[] =
    R"({"id":"jitter","implementation":["Draw the delay uniformly from [0, limit)."],)"
    R"("intent":{"description":"Spread retries of many clients over time."},)"
    R"("kind":"micro-pattern","schema_version":1,"status":"generated","tags":["resilience"],)"
    R"("title":"Full jitter","version":1})"
    "\n";

TEST(GraphPull, WritesTheBundleAndPrintsTheSummary) {
  Registry r;
  TempDir dir;
  auto res = r.Run({"pull", "rb", "--out", "out/b"}, dir.path());
  ASSERT_EQ(res.status, 0) << res.err;
  const Manifest m = Resolved({kRetry});
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(res.out,
            "{\n  \"directory\": \"out/b\",\n  \"recipes\": 3,\n  \"resolved_digest\": \"" +
                m.digest + "\"\n}\n");

  Listing got = List(dir.path());
  Lines names;
  for (const auto& [name, e] : got) names.push_back(name + " " + e.type);
  // Ids with a slash give nested directories under recipes; the lock file sits beside recipes.
  EXPECT_EQ(names, (Lines{"out dir", "out/b dir", "out/b/recipes dir", "out/b/recipes/http dir",
                          "out/b/recipes/http/retry-backoff@2.json file",
                          "out/b/recipes/http/timeout-budget@1.json file",
                          "out/b/recipes/jitter@1.json file", "out/b/tovo.lock.json file"}));
  EXPECT_EQ(got["out/b/recipes/jitter@1.json"].content, kJitterFile);
  // Canonical bytes: "<", ">" and "&" unescaped, one final line feed.
  const std::string& retry = got["out/b/recipes/http/retry-backoff@2.json"].content;
  EXPECT_NE(retry.find(R"("mitigation":"Add jitter & keep delays < the caller's deadline > 0.")"),
            std::string::npos);
  EXPECT_NE(retry.find(R"("references":[{"ref":"recipe://http/timeout-budget@1","required":true},)"
                       R"({"as":"jitter","ref":"recipe://jitter@1","required":false}])"),
            std::string::npos);
  EXPECT_EQ(retry.back(), '\n');
  EXPECT_NE(retry[retry.size() - 2], '\n');
  // The lock file is what resolve prints.
  EXPECT_EQ(got["out/b/tovo.lock.json"].content, r.Run({"resolve", "rb"}).out);
  EXPECT_EQ(got["out/b/tovo.lock.json"].content, LockFixture("retry-backoff-2.lock.json"));

  // Replacing with the same manifest gives the same bytes.
  auto again = r.Run({"pull", "rb", "--out", "out/b", "--force"}, dir.path());
  ASSERT_EQ(again.status, 0) << again.err;
  Listing after = List(dir.path());
  // Every earlier entry keeps its bytes, and no entry is added.
  for (auto& [name, e] : got) EXPECT_EQ(after[name].content, e.content) << name;
  EXPECT_EQ(after.size(), got.size());
}

TEST(GraphPull, DefaultDirectoryAndNamesThatOnlyLookLikeParents) {
  Registry r;
  TempDir dir;
  // An empty --out= falls back to the tovo-bundle directory.
  auto res = r.Run({"pull", "jitter@1", "--out="}, dir.path());
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_NE(res.out.find("\"directory\": \"tovo-bundle\""), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(dir.path() + "/tovo-bundle/recipes/jitter@1.json"));

  // Components that only start with dots, and a lone dot, are accepted; only an exact .. component
  // is refused, as the refusal test shows.
  auto dots = r.Run({"pull", "jitter@1", "--out", "..b/./c"}, dir.path());
  ASSERT_EQ(dots.status, 0) << dots.err;
  EXPECT_NE(dots.out.find("\"directory\": \"..b/./c\""), std::string::npos);
  EXPECT_EQ(ReadFile(dir.path() + "/..b/c/recipes/jitter@1.json"), kJitterFile);

  const std::string abs = dir.path() + "/abs";
  // An absolute --out works without a working directory.
  ASSERT_EQ(r.Run({"pull", "jitter@1", "--out", abs}).status, 0);
  EXPECT_EQ(ReadFile(abs + "/recipes/jitter@1.json"), kJitterFile);
}

TEST(GraphPull, ModesFollowTheMaskAndForceSetsThemExactly) {
  Registry r;
  TempDir dir;
  // Under umask 027 new directories get 0750 and new files 0640.
  auto res = RunUnderShell(r, "umask 027", {"pull", "rb", "--out", "b"}, dir.path());
  ASSERT_EQ(res.status, 0) << res.err;
  for (const auto& [name, e] : List(dir.path())) {
    EXPECT_EQ(e.mode, e.type == "dir" ? 0750u : 0640u) << name;
  }
  // Replacing under umask 077 gives the files 0644, while the directories kept from the first run
  // stay 0750.
  res = RunUnderShell(r, "umask 077", {"pull", "rb", "--out", "b", "--force"}, dir.path());
  ASSERT_EQ(res.status, 0) << res.err;
  for (const auto& [name, e] : List(dir.path())) {
    EXPECT_EQ(e.mode, e.type == "dir" ? 0750u : 0644u) << name;
  }
  // Under umask 022 new directories and files come out 0755 and 0644.
  res = RunUnderShell(r, "umask 022", {"pull", "rb", "--out", "c"}, dir.path());
  ASSERT_EQ(res.status, 0) << res.err;
  EXPECT_EQ(List(dir.path())["c/tovo.lock.json"].mode, 0644u);
  EXPECT_EQ(List(dir.path())["c/recipes/http"].mode, 0755u);
}

TEST(GraphPull, RefusalsLeaveTheFileSystemUnchanged) {
  struct Case {
    const char* name;
    std::function<void(const std::string& root)> setup;
    Lines args;
    const char* err;
  };
  // Makes a full bundle at b with its own registry; a failed ASSERT here returns only from this
  // lambda.
  auto pulled = [](const std::string& root) {
    Registry r;
    ASSERT_EQ(r.Run({"pull", "rb", "--out", "b"}, root).status, 0);
  };
  // Each case is refused before any write: an existing bundle or lock file without --force,
  // --force with any value other than true, a directory where the lock file goes, a link at a
  // recipe file or anywhere in the path, and a .. component anywhere.
  const Case cases[] = {
      {"existing bundle",
       pulled,
       {"--out", "b"},
       "output exists; use --force to replace recipe artifacts"},
      {"force given another value than true",
       pulled,
       {"--out", "b", "--force=yes"},
       "output exists; use --force to replace recipe artifacts"},
      {"only the lock file exists",
       [](const std::string& root) {
         fs::create_directories(root + "/b");
         WriteFile(root + "/b/tovo.lock.json", "old\n");
       },
       {"--out", "b"},
       "output exists; use --force to replace recipe artifacts"},
      {"target is a directory",
       [](const std::string& root) { fs::create_directories(root + "/b/tovo.lock.json"); },
       {"--out", "b", "--force"},
       "output is not a regular file"},
      {"target is a link",
       [&](const std::string& root) {
         pulled(root);
         fs::remove(root + "/b/recipes/jitter@1.json");
         fs::create_symlink(root + "/elsewhere", root + "/b/recipes/jitter@1.json");
       },
       {"--out", "b", "--force"},
       "output path contains a symbolic link"},
      {"directory below a link",
       [](const std::string& root) {
         fs::create_directories(root + "/real");
         fs::create_directory_symlink(root + "/real", root + "/link");
       },
       {"--out", "link/b"},
       "output path contains a symbolic link"},
      {"recipes directory is a link",
       [](const std::string& root) {
         fs::create_directories(root + "/real");
         fs::create_directories(root + "/b");
         fs::create_directory_symlink(root + "/real", root + "/b/recipes");
       },
       {"--out", "b"},
       "output path contains a symbolic link"},
      {"parent component",
       [](const std::string&) {},
       {"--out", "x/../b"},
       "output path cannot traverse parent directories"},
      {"parent component at the end",
       [](const std::string&) {},
       {"--out", "b/.."},
       "output path cannot traverse parent directories"},
      {"a file where a directory is needed",
       [](const std::string& root) { WriteFile(root + "/b", "file\n"); },
       {"--out", "b"},
       nullptr},
  };
  Registry r;
  for (const Case& c : cases) {
    TempDir dir;
    c.setup(dir.path());
    Listing before = List(dir.path());
    Lines args{"pull", "rb"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto res = r.Run(args, dir.path());
    SCOPED_TRACE(c.name);
    if (c.err) {
      EXPECT_TOVO_FAILS(res, c.err);
    } else {
      // A plain file where the directory b is needed fails at the first recipe path below it with
      // the system's error text, the path in the message being absolute.
      EXPECT_EQ(res.status, 1) << c.name;
      EXPECT_EQ(res.out, "") << c.name;
      EXPECT_EQ(res.err,
                "lstat " + dir.path() + "/b/recipes/http/retry-backoff@2.json: not a directory\n")
          << c.name;
    }
    // Every case, refused or failing, must leave the tree exactly as before.
    EXPECT_EQ(List(dir.path()), before) << c.name;
  }
}

TEST(GraphPull, TheWorkingDirectoryCountsByTheNameItWasReachedBy) {
  // The process runs in real/ through link/; PWD is how a shell reports it.
  struct Case {
    const char* name;
    std::string pwd;  // relative to the temporary root; "" leaves PWD unset
    std::string out;  // "@" stands for the temporary root
    const char* err;  // nullptr: success
  };
  // Run through link, a PWD naming the link makes a relative output path contain a link and fails;
  // an absolute path into real, a PWD naming real, naming another directory, not absolute, or
  // unset all write into real.
  const Case cases[] = {
      {"reached through a link", "link", "b", "output path contains a symbolic link"},
      {"through a link, absolute output", "link", "@/real/b", nullptr},
      {"reported by its resolved name", "real", "b", nullptr},
      {"PWD names another directory", "other", "b", nullptr},
      {"PWD not absolute", "-", "b", nullptr},
      {"no PWD", "", "b", nullptr},
  };
  Registry r;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Canonical, so a temporary directory reached through a link does not make every case fail the
    // link check.
    const std::string root = fs::canonical(dir.path()).string();
    fs::create_directories(root + "/real");
    fs::create_directories(root + "/other");
    fs::create_directory_symlink(root + "/real", root + "/link");
    ProcessOptions o;
    o.env = r.RegistryEnv();
    // The - marker stands for a relative PWD.
    if (c.pwd == "-") {
      o.env["PWD"] = "link";
    } else if (!c.pwd.empty()) {
      o.env["PWD"] = root + "/" + c.pwd;
    }
    o.cwd = root + "/link";
    std::string out = c.out;
    // @ is replaced by the canonical root.
    if (out.starts_with("@")) out = root + out.substr(1);
    auto res = RunProcess(TOVO_BIN, {"pull", "jitter@1", "--out", out}, o);
    if (c.err) {
      EXPECT_TOVO_FAILS(res, c.err);
      // The refused run creates nothing in real.
      EXPECT_TRUE(fs::is_empty(root + "/real"));
    } else {
      EXPECT_EQ(res.status, 0) << res.err;
      EXPECT_EQ(ReadFile(root + "/real/b/recipes/jitter@1.json"), kJitterFile);
    }
  }
}

TEST(GraphPull, AWriteFailingHalfWayLeavesNoTemporaryFile) {
  Registry r;
  TempDir dir;
  ASSERT_EQ(r.Run({"pull", "rb", "--out", "b"}, dir.path()).status, 0);
  Listing before = List(dir.path());
  // The lock file is over 2048 bytes and the recipe under it, so the file-size limit below stops
  // the lock file's write while recipe files fit.
  ASSERT_GT(before["b/tovo.lock.json"].content.size(), 2048u);
  ASSERT_LT(before["b/recipes/http/retry-backoff@2.json"].content.size(), 2048u);

  // Another graph, so that every file changes; the lock file outgrows the limit.
  Registry changed(Rewriting([](Manifest& m) {
    // A policy change with a recomputed digest gives a lock file that differs from the old one.
    m.policy = "changed-policy";
    m.digest = tovo::resolver::Digest(m);
  }));
  auto res =
      RunUnderShell(changed, "ulimit -f 4", {"pull", "rb", "--out", "b", "--force"}, dir.path());
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out, "");
  // The failing write is the temporary file beside the lock file, named .tovo-pull- and digits.
  EXPECT_TRUE(
      std::regex_match(res.err, std::regex("write b/\\.tovo-pull-[0-9]+: file too large\n")))
      << res.err;

  Listing after = List(dir.path());
  for (const auto& [name, e] : after) {
    // No temporary file is left anywhere.
    EXPECT_EQ(name.find(".tovo-pull-"), std::string::npos) << name;
  }
  // Files are written in plan order: the recipes before the lock file, which stays.
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(after["b/tovo.lock.json"], before["b/tovo.lock.json"]);
  EXPECT_EQ(after["b/recipes/jitter@1.json"], before["b/recipes/jitter@1.json"]);
}

// Runs tovo as the user nobody, for whom permission bits bite (the tests may run as
// root, for whom they do not); as the test's own user when that is not root.
ProcessResult RunUnprivileged(const Registry& r, const Lines& args, const std::string& cwd) {
  ProcessOptions o;
  o.env = r.RegistryEnv();
  o.cwd = cwd;
  // Not root: permission bits already apply to this user.
  if (::geteuid() != 0) return RunProcess(TOVO_BIN, args, o);
  // setpriv drops to uid and gid 65534 with no supplementary groups before running tovo.
  Lines argv{"--reuid=65534", "--regid=65534", "--clear-groups", TOVO_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess("/usr/bin/setpriv", argv, o);
}

// Every failure of the writes, provoked for real, leaves the output as it was:
// the files and directories of the run are removed, no temporary file stays.
TEST(GraphPull, AFailedWriteLeavesTheOutputAsItWas) {
  struct Case {
    const char* name;
    std::function<void(const std::string& root)> setup;
    Lines args;
    const char* err;  // a regular expression
    bool needs_root;  // the case needs files owned by another user
  };
  auto dir = [](const std::string& path, fs::perms perms) {
    fs::create_directories(path);
    fs::permissions(path, perms);
  };
  // Read and execute for all: directories that can be entered but not written.
  const auto ro = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  // Writable by all with the sticky bit, so only a file's owner may remove it or rename over it.
  const auto sticky = fs::perms::all | fs::perms::sticky_bit;
  // Creating a directory, a new file and a temporary file each fail in a read-only directory; in a
  // sticky directory the rename over a file of another owner fails, for a recipe and for the lock
  // file.
  const Case cases[] = {
      {"directory creation",
       [&](const std::string& root) { dir(root + "/ro", ro); },
       {"pull", "jitter@1", "--out", "ro/b"},
       "mkdir ro/b: permission denied\n",
       false},
      {"file creation",
       [&](const std::string& root) { dir(root + "/b/recipes", ro); },
       {"pull", "jitter@1", "--out", "b"},
       "open b/recipes/jitter@1\\.json: permission denied\n",
       false},
      {"temporary file creation",
       [&](const std::string& root) { dir(root + "/b/recipes", ro); },
       {"pull", "jitter@1", "--out", "b", "--force"},
       "open b/recipes/\\.tovo-pull-[0-9]+: permission denied\n",
       false},
      {"rename over another user's file in a sticky directory",
       [&](const std::string& root) {
         Registry owner;
         ASSERT_EQ(owner.Run({"pull", "jitter@1", "--out", "b"}, root).status, 0);
         fs::permissions(root + "/b", fs::perms::all);
         fs::permissions(root + "/b/recipes", sticky);
       },
       {"pull", "jitter@1", "--out", "b", "--force"},
       "rename b/recipes/\\.tovo-pull-[0-9]+: operation not permitted\n",
       true},
      {"another user's lock file in a sticky directory, taken away first",
       [&](const std::string& root) {
         Registry owner;
         ASSERT_EQ(owner.Run({"pull", "jitter@1", "--out", "b"}, root).status, 0);
         fs::permissions(root + "/b", sticky);
         fs::permissions(root + "/b/recipes", fs::perms::all);
       },
       {"pull", "jitter@1", "--out", "b", "--force"},
       "rename b/tovo\\.lock\\.json: operation not permitted\n",
       true},
  };
  Registry r;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Those two need the setup's files owned by another user than the one running tovo, which only
    // a root test run provides.
    if (c.needs_root && ::geteuid() != 0) continue;
    TempDir tmp;
    // The run's user must be able to enter and write the root even after dropping to 65534.
    fs::permissions(tmp.path(), fs::perms::all);
    c.setup(tmp.path());
    const Listing before = List(tmp.path());
    auto res = RunUnprivileged(r, c.args, tmp.path());
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_TRUE(std::regex_match(res.err, std::regex(c.err))) << res.err;
    // A failure must not leave a single created entry or temporary file.
    EXPECT_EQ(List(tmp.path()), before);
  }
}

// A mode change or a close that fails (made to fail with EIO by a preloaded library,
// as a failing disk could) leaves the output as it was. The failing file is the
// lock file, the last one written, so every earlier file of the run must go again.
TEST(GraphPull, AFailedModeChangeOrCloseLeavesTheOutputAsItWas) {
  struct Case {
    const char* name;
    const char* call;
    const char* path;  // a part of the failing file's path
    bool force;
    const char* err;  // a regular expression
  };
  // The failing file is the lock file's temporary when replacing and the lock file itself when
  // new, the last file written either way.
  const Case cases[] = {
      {"mode change of a temporary file", "fchmod", "/b/.tovo-pull-", true,
       "chmod b/\\.tovo-pull-[0-9]+: input/output error\n"},
      {"close of a temporary file", "close", "/b/.tovo-pull-", true,
       "close b/\\.tovo-pull-[0-9]+: input/output error\n"},
      {"close of a new file", "close", "/b/tovo.lock.json", false,
       "close b/tovo\\.lock\\.json: input/output error\n"},
  };
  // A changed graph, so a replacing run really writes every file.
  Registry changed(Rewriting(ChangeEveryRecipe));
  Registry r;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Canonical so the path given to the fault library matches the one tovo opens.
    const std::string root = fs::canonical(dir.path()).string();
    if (c.force) {
      ASSERT_EQ(r.Run({"pull", "rb", "--out", "b"}, root).status, 0);
    }
    const Listing before = List(root);
    ProcessOptions o;
    o.env = changed.RegistryEnv();
    // The preloaded library fails the call named in TOVO_FAIL_CALL on a path containing
    // TOVO_FAIL_PATH; ASan is told not to insist on being loaded first.
    o.env["LD_PRELOAD"] = TOVO_PRELOAD_DIR "/libcall_fault.so";
    o.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    o.env["TOVO_FAIL_CALL"] = c.call;
    o.env["TOVO_FAIL_PATH"] = root + c.path;
    o.cwd = root;
    Lines args{"pull", "rb", "--out", "b"};
    if (c.force) args.push_back("--force");
    auto res = RunProcess(TOVO_BIN, args, o);
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_TRUE(std::regex_match(res.err, std::regex(c.err))) << res.err;
    EXPECT_EQ(List(root), before);
  }
}

// A write past the file-size limit: without --force the run's files and
// directories go again; with it every file is written before any replaces its
// target, so old and new never mix.
TEST(GraphPull, AFileSizeLimitLeavesTheOutputAsItWas) {
  Registry r;
  {
    TempDir dir;
    // A new pull under the limit fails at the lock file, and everything the run created, out
    // included, is removed.
    auto res = RunUnderShell(r, "ulimit -f 4", {"pull", "rb", "--out", "out/b"}, dir.path());
    EXPECT_EQ(res.status, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "write out/b/tovo.lock.json: file too large\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
  TempDir dir;
  ASSERT_EQ(r.Run({"pull", "rb", "--out", "b"}, dir.path()).status, 0);
  const Listing before = List(dir.path());
  Registry changed(Rewriting(ChangeEveryRecipe));
  // Replacing under the limit fails on a temporary file before any target is replaced, so the old
  // bundle stays whole.
  auto res =
      RunUnderShell(changed, "ulimit -f 4", {"pull", "rb", "--out", "b", "--force"}, dir.path());
  EXPECT_EQ(res.status, 1);
  EXPECT_TRUE(
      std::regex_match(res.err, std::regex("write b/\\.tovo-pull-[0-9]+: file too large\n")))
      << res.err;
  EXPECT_EQ(List(dir.path()), before);
  // Without the limit the same pull replaces every recipe.
  ASSERT_EQ(changed.Run({"pull", "rb", "--out", "b", "--force"}, dir.path()).status, 0);
  for (const auto& [name, e] : List(dir.path())) {
    if (e.type == "file" && name.starts_with("b/recipes/")) {
      // Each recipe file carries the changed title.
      EXPECT_NE(e.content.find(R"("title":"Changed")"), std::string::npos) << name;
    }
  }
}

// A directory under --out replaced by a link after the checks (by a preloaded
// library, just before the first recipe file is opened): the write still lands
// in the directory that was checked, never where the link points.
TEST(GraphPull, ALinkSwappedInAfterTheChecksIsNotFollowed) {
  Registry r;
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "new");
    TempDir dir;
    const std::string root = fs::canonical(dir.path()).string();
    fs::create_directories(root + "/outside");
    ProcessOptions o;
    o.env = r.RegistryEnv();
    // The library turns b/recipes into a link to outside just before the first recipe file is
    // opened.
    o.env["LD_PRELOAD"] = TOVO_PRELOAD_DIR "/liblink_swap.so";
    o.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    o.env["TOVO_SWAP_DIR"] = root + "/b/recipes";
    o.env["TOVO_SWAP_TARGET"] = root + "/outside";
    Lines args{"pull", "jitter@1", "--out", root + "/b"};
    if (force) args.push_back("--force");
    auto res = RunProcess(TOVO_BIN, args, o);
    EXPECT_EQ(res.status, 0) << res.err;
    EXPECT_TRUE(fs::is_symlink(root + "/b/recipes"));  // the swap happened
    EXPECT_TRUE(fs::is_empty(root + "/outside"));
    // The file is found in recipes.moved, where the checked directory now lies, so the write
    // reached the directory that was checked and not the link's target.
    EXPECT_EQ(ReadFile(root + "/b/recipes.moved/jitter@1.json"), kJitterFile);
  }
}

// A bundle directory as tests/support/bundle_state.py reads it, apart from the client.
struct BundleState {
  std::map<std::string, std::string> entries;  // path: "dir MODE" or "file MODE SHA256"
  Lines temporaries;                           // the paths of temporary files
  std::string lock;  // "absent", "matches" (every recipe file it names) or "mismatch"
  Lines mismatched;  // the recipe files it names that do not match it

  // The entries but the temporary files.
  std::map<std::string, std::string> Bundle() const {
    // Temporary files are dropped so bundles compare equal whether or not a run left any.
    auto out = entries;
    for (const std::string& t : temporaries) out.erase(t);
    return out;
  }
};

std::vector<BundleState> ReadBundles(const Lines& dirs) {
  // One script run reads every directory and prints one JSON line for each, in order.
  Lines args{TOVO_SOURCE_DIR "/tests/support/bundle_state.py"};
  args.insert(args.end(), dirs.begin(), dirs.end());
  auto res = RunProcess("/usr/bin/python3", args);
  EXPECT_EQ(res.status, 0) << res.err;
  std::vector<BundleState> out;
  std::istringstream lines(res.out);
  // A missing or non-array member gives an empty list.
  auto strings = [](const json::Value* v) {
    Lines l;
    if (v && v->is_array()) {
      for (const json::Value& e : v->as_array()) l.push_back(e.as_string());
    }
    return l;
  };
  for (std::string line; std::getline(lines, line);) {
    auto v = json::Read(line);
    // Lines that are not JSON are skipped; the size check below then reports the missing line.
    if (!v) continue;
    BundleState st;
    for (const auto& [path, e] : v->find("entries")->as_object()) st.entries[path] = e.as_string();
    st.temporaries = strings(v->find("temporaries"));
    st.lock = v->find("lock")->as_string();
    st.mismatched = strings(v->find("mismatched"));
    out.push_back(std::move(st));
  }
  EXPECT_EQ(out.size(), dirs.size());
  // Resized so callers may index by directory even when lines are missing.
  out.resize(dirs.size());
  return out;
}

// An old bundle of a few dozen recipes in three directories, and a new graph in
// which every one of them changes and one recipe is added. Beside the bundle lie
// files whose names only look like a pull's temporary files.
class Replacing {
 public:
  // Length of the generated chain both registries serve.
  static constexpr std::size_t kChain = 24;
  // The new pull starts at r-0 where the old one started at r-1; ReadReferences checks that every
  // old recipe file changes and that there is one entry more.
  const Lines new_pull{"pull", "composition:bench/r-0@1,http/retry-backoff@2", "--out", "b",
                       "--force"};

  // The old bundle is pulled once into pristine; every case works on a copy of it.
  Replacing() : old_reg_(CatalogueHandler(kChain)), new_reg_(Rewriting(ChangeEveryRecipe, kChain)) {
    pristine_ = root_.path() + "/pristine";
    fs::create_directories(pristine_);
    auto res = old_reg_.Run({"pull", "composition:bench/r-1@1,http/retry-backoff@2", "--out", "b"},
                            pristine_);
    EXPECT_EQ(res.status, 0) << res.err;
    // Names that resemble temporaries, none of them a regular file named .tovo-pull- followed only
    // by digits; every pull must leave them as they are.
    for (const char* name : {"b/.tovo-pull-", "b/.tovo-pull-12.bak", "b/recipes/.tovo-pull-x1",
                             "b/recipes/tovo-pull-7"}) {
      WriteFile(pristine_ + "/" + name, "not a temporary file\n");
    }
    fs::create_directories(pristine_ + "/b/recipes/http/.tovo-pull-3");
  }

  // A fresh copy of the old bundle's directory.
  std::string Copy(const std::string& name) {
    const std::string dir = root_.path() + "/" + name;
    // The copy includes these look-alike files, so each case starts from the same tree.
    fs::copy(pristine_, dir, fs::copy_options::recursive);
    return dir;
  }

  // Runs the new pull in `dir` with the fault library and `env` set.
  ProcessResult PullWithFault(const std::string& dir,
                              const std::map<std::string, std::string>& env) {
    ProcessOptions o;
    o.env = new_reg_.RegistryEnv();
    o.env["LD_PRELOAD"] = TOVO_PRELOAD_DIR "/libcall_fault.so";
    o.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    // map::insert keeps existing keys, so env can add fault settings but cannot replace TOVO_URL
    // or LD_PRELOAD.
    o.env.insert(env.begin(), env.end());
    o.cwd = dir;
    return RunProcess(TOVO_BIN, new_pull, o);
  }

  ProcessResult Pull(const std::string& dir) { return new_reg_.Run(new_pull, dir); }

  // The old directory and the one an undisturbed pull leaves, read apart from tovo.
  void ReadReferences() {
    // Must run before old_bundle or new_bundle are used; both are empty until then.
    const std::string done = Copy("reference");
    auto res = Pull(done);
    ASSERT_EQ(res.status, 0) << res.err;
    // The untouched copy gives the old state, the reference copy the state an undisturbed pull
    // leaves.
    auto states = ReadBundles({Copy("untouched") + "/b", done + "/b"});
    old_ = states[0];
    new_ = states[1];
    ASSERT_EQ(old_.lock, "matches");
    ASSERT_EQ(new_.lock, "matches");
    // The look-alike files are not taken for temporaries by the script.
    ASSERT_EQ(new_.temporaries, Lines{});
    // Every old file changes, and the new bundle has one more.
    for (const auto& [path, e] : old_.entries) {
      if (e.starts_with("file") && path.ends_with(".json")) {
        EXPECT_NE(new_.entries[path], e) << path;
      }
    }
    ASSERT_EQ(new_.entries.size(), old_.entries.size() + 1);
  }

  const BundleState& old_bundle() const { return old_; }
  const BundleState& new_bundle() const { return new_; }

 private:
  TempDir root_;
  Registry old_reg_;
  Registry new_reg_;
  std::string pristine_;
  BundleState old_, new_;
};

// The fault library's settings for the two ways a replacing pull puts a file in
// place: trading places with its temporary file in one step, or, on a file system
// that cannot (emulated), moving the old file aside first.
std::map<std::string, std::string> RenameKind(bool exchange) {
  // Empty settings leave the exchange in use; TOVO_NO_EXCHANGE makes the library emulate a file
  // system without it, so the pull moves old files aside first.
  if (exchange) return {};
  return {{"TOVO_NO_EXCHANGE", "1"}};
}

// The K-th rename of a replacing pull fails (EIO from the fault library), for every K
// that the pull reaches: the directory is left byte for byte as it was.
TEST(GraphPull, AFailingRenameLeavesTheOutputAsItWas) {
  for (bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchange" : "no exchange");
    Replacing bundle;
    ASSERT_NO_FATAL_FAILURE(bundle.ReadReferences());
    Lines failed;
    std::string past_the_end;
    // k grows until a pull succeeds, which means it made fewer than k renames; that directory is
    // the undisturbed result.
    for (int k = 1; past_the_end.empty(); ++k) {
      ASSERT_LT(k, 200);
      const std::string dir = bundle.Copy("k" + std::to_string(k));
      auto env = RenameKind(exchange);
      env["TOVO_FAIL_CALL"] = "rename";
      env["TOVO_FAIL_NTH"] = std::to_string(k);
      auto res = bundle.PullWithFault(dir, env);
      if (res.status == 0) {
        past_the_end = dir;  // the pull made fewer renames than k
        continue;
      }
      EXPECT_EQ(res.status, 1) << k;
      EXPECT_EQ(res.out, "") << k;
      EXPECT_TRUE(std::regex_match(
          res.err, std::regex("rename b/(recipes/(bench/|http/)?)?[^/ ]+: input/output error\n")))
          << k << ": " << res.err;
      failed.push_back(dir + "/b");
    }
    // Every file is renamed at least once.
    EXPECT_GT(failed.size(), Replacing::kChain);
    Lines dirs = failed;
    dirs.push_back(past_the_end + "/b");
    const auto states = ReadBundles(dirs);
    for (std::size_t i = 0; i < failed.size(); ++i) {
      SCOPED_TRACE("rename " + std::to_string(i + 1) + " failed");
      // Every failed run must restore the old entries exactly, look-alike files included.
      EXPECT_EQ(states[i].entries, bundle.old_bundle().entries);
    }
    // The run past the last rename matches the reference new bundle.
    EXPECT_EQ(states.back().entries, bundle.new_bundle().entries);
  }
}

// SIGKILL before the K-th rename of a replacing pull, for every K, and before its
// first removal of a temporary file: the directory holds the old bundle whole, the
// new one whole, or no lock file; the next replacing pull leaves exactly the new
// bundle, the leftovers of the killed one removed.
TEST(GraphPull, AKilledPullLeavesAWholeBundleOrNoLockFile) {
  for (bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "exchange" : "no exchange");
    Replacing bundle;
    ASSERT_NO_FATAL_FAILURE(bundle.ReadReferences());
    Lines killed;
    // Whether the pull was killed before the k-th call of `call`.
    auto kill = [&](const char* call, int k) {
      const std::string dir = bundle.Copy(std::string(call) + std::to_string(k));
      auto env = RenameKind(exchange);
      env["TOVO_FAIL_CALL"] = call;
      env["TOVO_FAIL_NTH"] = std::to_string(k);
      // The library sends SIGKILL instead of failing the call.
      env["TOVO_FAIL_SIGNAL"] = std::to_string(SIGKILL);
      auto res = bundle.PullWithFault(dir, env);
      if (res.status == 0) return false;  // the pull made fewer calls than k
      // The expected status for death by SIGKILL is 128 plus its number.
      EXPECT_EQ(res.status, 128 + SIGKILL) << call << " " << k << ": " << res.err;
      killed.push_back(dir + "/b");
      return true;
    };
    for (int k = 1; kill("rename", k); ++k) ASSERT_LT(k, 200);
    EXPECT_GT(killed.size(), Replacing::kChain);
    // A kill before the first unlink, the removal of a temporary file, must also be reached.
    EXPECT_TRUE(kill("unlink", 1));
    const auto states = ReadBundles(killed);
    int without_lock = 0, with_temporaries = 0;
    for (std::size_t i = 0; i < killed.size(); ++i) {
      SCOPED_TRACE(killed[i]);
      const BundleState& st = states[i];
      // No lock file may name a recipe file whose bytes differ from it.
      EXPECT_EQ(st.mismatched, Lines{});
      if (st.lock == "absent") {
        ++without_lock;
      } else {
        EXPECT_EQ(st.lock, "matches");
        const auto bundle_files = st.Bundle();
        // With a lock file, the bundle without temporaries is the old one or the new one whole.
        EXPECT_TRUE(bundle_files == bundle.old_bundle().Bundle() ||
                    bundle_files == bundle.new_bundle().Bundle());
      }
      if (!st.temporaries.empty()) ++with_temporaries;
    }
    // The kills did land between the replacements, where temporary files lie about.
    EXPECT_GT(without_lock, static_cast<int>(Replacing::kChain));
    EXPECT_EQ(with_temporaries, static_cast<int>(killed.size()));

    for (const std::string& dir : killed) {
      // The next pull runs in the same directory and must clean up whatever the kill left.
      auto res = bundle.Pull(fs::path(dir).parent_path().string());
      EXPECT_EQ(res.status, 0) << dir << ": " << res.err;
    }
    const auto after = ReadBundles(killed);
    for (std::size_t i = 0; i < killed.size(); ++i) {
      SCOPED_TRACE("the pull after " + killed[i]);
      // Afterwards the entries, look-alike files included, equal the undisturbed new bundle, with
      // no temporary left.
      EXPECT_EQ(after[i].entries, bundle.new_bundle().entries);
    }
  }
}

// SIGINT or SIGTERM while the files are replaced: the writes finish, as before.
TEST(GraphPull, AnInterruptWhileReplacingLetsThePullFinish) {
  Replacing bundle;
  ASSERT_NO_FATAL_FAILURE(bundle.ReadReferences());
  struct Case {
    int signal;
    int nth;  // the rename before which the signal comes
  };
  // Signals come before an early and a later rename.
  const Case cases[] = {{SIGINT, 1}, {SIGINT, 12}, {SIGTERM, 2}, {SIGTERM, 20}};
  Lines dirs;
  for (const Case& c : cases) {
    const std::string dir =
        bundle.Copy("sig" + std::to_string(c.signal) + "-" + std::to_string(c.nth));
    auto res = bundle.PullWithFault(dir, {{"TOVO_FAIL_CALL", "rename"},
                                          {"TOVO_FAIL_NTH", std::to_string(c.nth)},
                                          {"TOVO_FAIL_SIGNAL", std::to_string(c.signal)}});
    // The signal does not stop the pull: it exits with status 0.
    EXPECT_EQ(res.status, 0) << c.signal << " " << c.nth << ": " << res.err;
    // The summary still counts all 27 recipes of the pull.
    EXPECT_NE(res.out.find("\"recipes\": 27"), std::string::npos) << res.out;
    dirs.push_back(dir + "/b");
  }
  for (const BundleState& st : ReadBundles(dirs)) {
    // Each interrupted run leaves exactly the new bundle.
    EXPECT_EQ(st.entries, bundle.new_bundle().entries);
  }
}

}  // namespace
}  // namespace testing_support

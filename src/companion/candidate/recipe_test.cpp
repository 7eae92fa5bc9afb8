/*
 * Tests Recipe from tables. Each case starts from kGood, a candidate that passes, sets or removes
 * one value addressed by a JSON Pointer, and expects either success or one exact error message.
 * MakeApp's configuration supplies two private terms and a list of documentation hosts that the
 * URL cases test against. Other tests combine two faults to pin down the order in which steps,
 * guidance members, language names and documentation records are checked, since only the first
 * fault is reported.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "companion/candidate/candidate.h"
#include "companion/core/json.h"

namespace companion::candidate {
namespace {

using base::json::Value;

// The cases below show which screening message comes back: kM1 for private terms in any letter
// case and for control characters such as "\r", kM2 for mail-, path-, address- and package-like
// text, and kM3 for URLs outside documentation records.
const std::string kM1 = "private identifier or invalid text; generalize locally before sharing";
const std::string kM2 = "possible private path, identity or credential; revise locally";
const std::string kM3 = "URLs are permitted only in documentation records";
const std::string kEnvelope =
    "candidate requires only recipe and client_reviewed=true after local semantic review";
const std::string kMetadata =
    "unsupported recipe metadata; no repository, source artifacts, paths or product metadata "
    "allowed";
const std::string kTexts = "id, kind, title and intent must be nonempty strings";
const std::string kSlug = "id must be a generic lowercase technical slug";
const std::string kVersion = "positive integer version required";
const std::string kLists = "implementation, gotchas and validation are required";
const std::string kOnlyStrings = "guidance lists must contain only strings";
const std::string kStructure = "unsupported guidance structure";
const std::string kLanguages = "languages must be an object";
const std::string kAdaptation = "language adaptation must be an object";
const std::string kLanguageMeta = "unsupported language metadata";
const std::string kLanguageTexts = "language guidance and runtime_version required";
const std::string kTested = "language tested must be an honest boolean";
const std::string kDocs = "public versioned documentation required";
const std::string kRecord = "documentation record required";
const std::string kDocMeta = "unsupported documentation metadata";
const std::string kDocTexts =
    "documentation needs type, package, version, checked_version and checked_at";
const std::string kUrlRequired = "public URL required";
const std::string kInvalidUrl = "invalid public source URL";
const std::string kHostRule =
    "source URL must use an explicitly allowed public HTTPS documentation host without "
    "credentials/query";
const std::string kPrivateUrl = "private identifier in source URL";
const std::string kSection = "section must be text";

core::App MakeApp() {
  core::App app;
  // The terms match regardless of case: "acmecorp", "ACMECORP" and "%41cmeCorp" all hit
  // "AcmeCorp". The leading space of " zed" makes "x zed" and "%20zed" match while "xzed" does
  // not.
  app.config.private_terms = {"AcmeCorp", " zed"};
  // Only the first and the punycode entry can ever match a parsed host.
  app.config.documentation_hosts = {"docs.example.org",     "Docs.Example.Net",
                                    "bücher.example",       "xn--bcher-kva.example",
                                    "docs.example.com:443", ""};
  return app;
}
// Built once and only read by every test.
const core::App kApp = MakeApp();

// A candidate that passes every check.
constexpr const char* kGood = R"({
  "client_reviewed": true,
  "recipe": {
    "id": "net/retry-budget",
    "version": 1,
    "kind": "pattern",
    "title": "Retry budget",
    "intent": "Bound the retries of each caller",
    "use_when": ["calls fail transiently"],
    "avoid_when": "writes are not idempotent",
    "implementation": ["keep one budget per caller"],
    "gotchas": ["add jitter"],
    "validation": ["count the retries"],
    "docs": [{
      "url": "https://docs.example.org/guide/retry#budget",
      "type": "guide",
      "package": "retrylib",
      "version": "2",
      "section": "Budgets",
      "checked_at": "2024-05-01",
      "checked_version": "2.1"
    }],
    "languages": {
      "go": {"tested": true, "runtime_version": "1.22", "guidance": "use a context"}
    }
  }
})";

// A parse failure is recorded as a test failure, and a default-constructed Value is returned so
// the test can continue.
Value Json(const std::string& text) {
  base::Result<Value> v = core::Parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// The value at a JSON Pointer of object keys and array indices.
Value* At(Value& root, const std::string& pointer, bool create) {
  // Tokens are taken between slashes, starting after the leading "/", and are not unescaped. For
  // "/recipe/docs/0", the walk goes to recipe, then docs, then element 0.
  Value* v = &root;
  std::size_t at = 1;
  // For the empty pointer the loop never runs, so the root itself is returned. That is how cases
  // with pointer "" replace the whole candidate.
  while (at <= pointer.size() && !pointer.empty()) {
    std::size_t end = pointer.find('/', at);
    if (end == std::string::npos) end = pointer.size();
    std::string token = pointer.substr(at, end - at);
    if (v->is_array()) {
      // An array token is read as an index. at() throws when the index is out of range, and the
      // token is never appended.
      v = &v->as_array().at(std::stoul(token));
    } else if (create && end == pointer.size()) {
      v = &v->as_object()[token];
    } else {
      // A missing intermediate key gives nullptr, so a pointer whose middle does not exist yields
      // nullptr, create or not.
      v = v->find(token);
      if (!v) return nullptr;
    }
    at = end + 1;
  }
  return v;
}

// kGood with the value at `pointer` set to the JSON text `value`, or removed.
Value With(const std::string& pointer, std::optional<std::string> value) {
  // Each call parses a fresh copy of kGood, so one case's edit cannot leak into the next.
  Value c = Json(kGood);
  if (value) {
    *At(c, pointer, true) = Json(*value);
    return c;
  }
  // Removal splits at the last slash: "/recipe/docs/0/url" gives parent "/recipe/docs/0" and key
  // "url".
  std::size_t slash = pointer.rfind('/');
  Value* parent = At(c, pointer.substr(0, slash), false);
  std::string key = pointer.substr(slash + 1);
  if (parent->is_array()) {
    // For an array parent, the key is an index and the element at that position is erased, which
    // shifts any later ones down.
    parent->as_array().erase(parent->as_array().begin() + std::stol(key));
  } else {
    parent->as_object().erase(key);
  }
  return c;
}

struct Case {
  std::string pointer;
  // No comment needed here beyond the existing one.
  std::optional<std::string> value;  // JSON text; nullopt removes the member
  std::string message;               // empty: the candidate passes
};

void Expect(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The label shows the pointer and the JSON text, or "(removed)", so a failing row can be found
    // in its table.
    std::string label = c.pointer + " = " + c.value.value_or("(removed)");
    base::Result<Value> got = Recipe(kApp, With(c.pointer, c.value));
    if (c.message.empty()) {
      // gtest evaluates the streamed message only when the assertion fails, so error() is read
      // only when got actually holds an error.
      EXPECT_TRUE(got) << label << ": " << got.error().text;
    } else {
      // ASSERT_FALSE leaves Expect on the first unexpected success, so later rows of that table
      // are not run.
      ASSERT_FALSE(got) << label;
      EXPECT_EQ(got.error().text, c.message) << label;
    }
  }
}

// The result must equal the input recipe plus "status": "generated", with client_reviewed gone.
TEST(Recipe, Success) {
  base::Result<Value> got = Recipe(kApp, Json(kGood));
  ASSERT_TRUE(got) << got.error().text;
  Value want = *Json(kGood).find("recipe");
  want.as_object()["status"] = "generated";
  EXPECT_EQ(*got, want);
  EXPECT_EQ(got->find("client_reviewed"), nullptr);

  // What a share rebuilds from the queued document passes again, to the same result.
  Value queued = *got;
  // This undoes what Recipe added. Passing the result back through must give it unchanged, since
  // "status" is not an allowed input member.
  queued.as_object().erase("status");
  Value rebuilt = base::json::Object{{"recipe", queued}, {"client_reviewed", true}};
  base::Result<Value> again = Recipe(kApp, rebuilt);
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(*again, *got);
}

TEST(Recipe, Envelope) {
  const Case whole[] = {
      {"", "[]", "candidate must be an object"},
      {"", "\"text\"", "candidate must be an object"},
      {"", "null", "candidate must be an object"},
      {"", "{}", kEnvelope},
      {"/client_reviewed", "\"true\"", kEnvelope},
      {"/client_reviewed", "1", kEnvelope},
      {"/client_reviewed", "false", kEnvelope},
      {"/client_reviewed", std::nullopt, kEnvelope},
      {"/extra", "1", kEnvelope},
      {"/recipe", "[]", "recipe object required"},
      {"/recipe", "null", "recipe object required"},
  };
  // Copies the fixed array into the vector Expect takes.
  Expect({std::begin(whole), std::end(whole)});
  // Two members, client_reviewed true, and no recipe.
  Value other = Json(R"({"other":{},"client_reviewed":true})");
  EXPECT_EQ(Recipe(kApp, other).error().text, "recipe object required");
  // One member fails the count check before the recipe is looked at.
  Value only = Json(R"({"recipe":{}})");
  EXPECT_EQ(Recipe(kApp, only).error().text, kEnvelope);
}

// "status" is rejected as input even though the output carries it. Names are case-sensitive, so
// "Title" fails. The optional members accept a string or a list.
TEST(Recipe, Members) {
  Expect({
      {"/recipe/status", "\"generated\"", kMetadata},
      {"/recipe/schema_version", "1", kMetadata},
      {"/recipe/references", "[]", kMetadata},
      {"/recipe/Title", "\"x\"", kMetadata},
      {"/recipe/dont_overcook", "\"keep it small\"", ""},
      {"/recipe/ingredients", "[\"a queue\"]", ""},
      {"/recipe/constraints", "\"none\"", ""},
  });
}

// Only id is held to the slug rules, so any nonempty kind passes. Whitespace-only texts fail
// before screening, and each text is screened right after its own test.
TEST(Recipe, RequiredTexts) {
  Expect({
      {"/recipe/id", std::nullopt, kTexts},
      {"/recipe/id", "\"\"", kTexts},
      {"/recipe/id", "7", kTexts},
      {"/recipe/kind", std::nullopt, kTexts},
      {"/recipe/kind", "\"  \\t\"", kTexts},
      {"/recipe/title", "\"\\u00a0\\u2003\"", kTexts},  // Unicode white space only
      {"/recipe/intent", "null", kTexts},
      {"/recipe/kind", "\"any text at all\"", ""},
      {"/recipe/id", "\"acmecorp/x\"", kM1},
      {"/recipe/kind", "\"mail@example.org\"", kM2},
      {"/recipe/title", "\"see https://example.org\"", kM3},
      {"/recipe/intent", "\"a\\rb\"", kM1},
  });
}

// "-net--retry" passes because only a leading "/" and ".." are ruled out. Every character must be
// a lower-case ASCII letter, a digit, "-" or "/".
TEST(Recipe, Identifier) {
  Expect({
      {"/recipe/id", "\"net/retry-budget\"", ""},
      {"/recipe/id", "\"net/\"", ""},
      {"/recipe/id", "\"net//retry\"", ""},
      {"/recipe/id", "\"-net--retry\"", ""},
      {"/recipe/id", "\"/net\"", kSlug},
      {"/recipe/id", "\"net/../x\"", kSlug},
      {"/recipe/id", "\"net..x\"", kSlug},
      {"/recipe/id", "\"Net/retry\"", kSlug},
      {"/recipe/id", "\"net retry\"", kSlug},
      {"/recipe/id", "\"net_retry\"", kSlug},
      {"/recipe/id", "\"net.retry\"", kSlug},
      {"/recipe/id", "\"caf\\u00e9\"", kSlug},
  });
}

// 2147483647 is the largest accepted. "18446744073709551616" has 20 digits and fails on length
// before it is parsed. Strings, booleans and a missing member fail too.
TEST(Recipe, Version) {
  Expect({
      {"/recipe/version", "2147483647", ""},
      {"/recipe/version", "2147483648", kVersion},
      {"/recipe/version", "0", kVersion},
      {"/recipe/version", "-1", kVersion},
      {"/recipe/version", "1.0", kVersion},
      {"/recipe/version", "1e0", kVersion},
      {"/recipe/version", "18446744073709551616", kVersion},
      {"/recipe/version", "\"1\"", kVersion},
      {"/recipe/version", "true", kVersion},
      {"/recipe/version", std::nullopt, kVersion},
  });
}

// Any non-array, an empty array or a missing member fails. [""] passes, since elements need only
// be strings that pass screening.
TEST(Recipe, RequiredLists) {
  Expect({
      {"/recipe/implementation", "[]", kLists},
      {"/recipe/implementation", "\"one step\"", kLists},
      {"/recipe/implementation", std::nullopt, kLists},
      {"/recipe/gotchas", "{}", kLists},
      {"/recipe/validation", "null", kLists},
      {"/recipe/implementation", "[\"\"]", ""},
  });
}

// Empty lists and empty strings pass. Numbers, null, booleans and objects are structure faults,
// while a non-string inside a list, even a nested list, is an only-strings fault.
TEST(Recipe, Guidance) {
  Expect({
      {"/recipe/use_when", "[]", ""},
      {"/recipe/use_when", "\"\"", ""},
      {"/recipe/use_when", "3", kStructure},
      {"/recipe/use_when", "null", kStructure},
      {"/recipe/use_when", "true", kStructure},
      {"/recipe/constraints", "{}", kStructure},
      {"/recipe/use_when", "[\"a\", 1]", kOnlyStrings},
      {"/recipe/gotchas", "[[\"nested\"]]", kOnlyStrings},
      {"/recipe/validation", "[\"see /home/me\"]", kM2},
      {"/recipe/implementation", "[\"fine\", \"ask AcmeCorp\"]", kM1},
      {"/recipe/ingredients", "\"a web page at http://example.org\"", kM3},
      // Each string is screened before the next element is looked at.
      {"/recipe/use_when", "[\"me@example.org\", 1]", kM2},
  });
}

// Members are checked in ascending byte order of names. use_when holds 1 (a structure fault), but
// avoid_when's [1] comes first, so its only-strings fault is reported.
TEST(Recipe, GuidanceInNameOrder) {
  // avoid_when sorts before use_when, so its fault is reported.
  Value c = With("/recipe/use_when", "1");
  c.as_object()["recipe"].as_object()["avoid_when"] = Json("[1]");
  EXPECT_EQ(Recipe(kApp, c).error().text, kOnlyStrings);
  // dont_overcook (screening) before gotchas (structure) before validation.
  c = With("/recipe/validation", "[1]");
  // "dont_overcook" sorts before "validation", so its mail-like text (kM2) wins over validation's
  // [1]. Here "zed" has no leading space, so it is no private term.
  c.as_object()["recipe"].as_object()["dont_overcook"] = "zed@x";
  EXPECT_EQ(Recipe(kApp, c).error().text, kM2);
}

// Names are screened like texts. runtime_version must be a JSON string, so the number 1.22 fails.
// tested may be false, but it must be a real boolean and present.
TEST(Recipe, Languages) {
  Expect({
      {"/recipe/languages", std::nullopt, ""},
      {"/recipe/languages", "{}", ""},
      {"/recipe/languages", "[]", kLanguages},
      {"/recipe/languages", "null", kLanguages},
      {"/recipe/languages", "\"go\"", kLanguages},
      {"/recipe/languages/acmecorp-lang", R"({"tested":true,"runtime_version":"1","guidance":"g"})",
       kM1},
      {"/recipe/languages/go", "\"use a context\"", kAdaptation},
      {"/recipe/languages/go", "null", kAdaptation},
      {"/recipe/languages/go/notes", "\"x\"", kLanguageMeta},
      {"/recipe/languages/go/guidance", std::nullopt, kLanguageTexts},
      {"/recipe/languages/go/guidance", "\"\"", kLanguageTexts},
      {"/recipe/languages/go/guidance", "[\"x\"]", kLanguageTexts},
      {"/recipe/languages/go/guidance", "\" \"", ""},  // non-empty is enough
      {"/recipe/languages/go/guidance", "\"see 127.0.0.1\"", kM2},
      {"/recipe/languages/go/runtime_version", std::nullopt, kLanguageTexts},
      {"/recipe/languages/go/runtime_version", "1.22", kLanguageTexts},
      {"/recipe/languages/go/runtime_version", "\"AcmeCorp 1\"", kM1},
      {"/recipe/languages/go/tested", "false", ""},
      {"/recipe/languages/go/tested", "\"true\"", kTested},
      {"/recipe/languages/go/tested", "1", kTested},
      {"/recipe/languages/go/tested", std::nullopt, kTested},
  });
}

// rust fails on its missing guidance, but "go" sorts first and fails on its missing tested. In the
// second candidate go's guidance "@" is screened before the empty runtime_version and the string
// tested are reached.
TEST(Recipe, LanguagesInOrder) {
  // Names in byte order: "go" is checked before "rust"; within an adaptation,
  // guidance before runtime_version before tested.
  Value c = With("/recipe/languages/rust", R"({"tested":"yes"})");
  c.as_object()["recipe"].as_object()["languages"].as_object()["go"].as_object().erase("tested");
  EXPECT_EQ(Recipe(kApp, c).error().text, kTested);
  c = With("/recipe/languages/go", R"({"tested":"no","runtime_version":"","guidance":"@"})");
  EXPECT_EQ(Recipe(kApp, c).error().text, kM2);
}

// Records are required and must be objects with only known keys. The five texts need only be
// nonempty strings, so checked_at is free text. section is optional and may be empty, but it must
// be a string and is screened.
TEST(Recipe, DocumentationRecords) {
  Expect({
      {"/recipe/docs", std::nullopt, kDocs},
      {"/recipe/docs", "[]", kDocs},
      {"/recipe/docs", "{}", kDocs},
      {"/recipe/docs", "\"https://docs.example.org/\"", kDocs},
      {"/recipe/docs/0", "\"https://docs.example.org/\"", kRecord},
      {"/recipe/docs/0", "[]", kRecord},
      {"/recipe/docs/0/repository", "\"x\"", kDocMeta},
      {"/recipe/docs/0/type", std::nullopt, kDocTexts},
      {"/recipe/docs/0/package", "\"\"", kDocTexts},
      {"/recipe/docs/0/version", "2", kDocTexts},
      {"/recipe/docs/0/checked_version", "null", kDocTexts},
      {"/recipe/docs/0/checked_at", std::nullopt, kDocTexts},
      {"/recipe/docs/0/checked_at", "\" \"", ""},  // free text, non-empty
      {"/recipe/docs/0/checked_at", "\"last week\"", ""},
      {"/recipe/docs/0/type", "\"AcmeCorp guide\"", kM1},
      {"/recipe/docs/0/package", "\"@scope/pkg\"", kM2},
      {"/recipe/docs/0/checked_version", "\"see file://x\"", kM2},
      {"/recipe/docs/0/section", "\"https://x\"", kM3},
      {"/recipe/docs/0/section", "5", kSection},
      {"/recipe/docs/0/section", "null", kSection},
      {"/recipe/docs/0/section", "\"\"", ""},
      {"/recipe/docs/0/section", std::nullopt, ""},
      {"/recipe/docs/0/url", std::nullopt, kUrlRequired},
      {"/recipe/docs/0/url", "5", kUrlRequired},
  });
}

// The parser removes the default port 443, so it passes while 8443 fails. An empty "?" still
// counts as a query. The fragment is not judged by the host rule. Upper-case scheme and host are
// folded to lower case before the exact host comparison.
TEST(Recipe, DocumentationUrls) {
  const std::string url = "/recipe/docs/0/url";
  auto q = [](const std::string& s) { return "\"" + s + "\""; };
  Expect({
      {url, q(""), kInvalidUrl},
      {url, q("/guide/retry"), kInvalidUrl},
      {url, q("docs.example.org/guide"), kInvalidUrl},
      {url, q("https://exa mple.org/"), kInvalidUrl},
      {url, q("https://[::1/"), kInvalidUrl},
      {url, q("http://docs.example.org/guide"), kHostRule},
      {url, q("ftp://docs.example.org/guide"), kHostRule},
      {url, q("https://docs.example.org:443/guide"), ""},
      {url, q("https://docs.example.org:8443/guide"), kHostRule},
      {url, q("https://user@docs.example.org/guide"), kHostRule},
      {url, q("https://user:pw@docs.example.org/guide"), kHostRule},
      {url, q("https://:pw@docs.example.org/guide"), kHostRule},
      {url, q("https://docs.example.org/guide?q=1"), kHostRule},
      {url, q("https://docs.example.org/guide?"), kHostRule},
      {url, q("https://docs.example.org/guide#any@thing?x"), ""},
      {url, q("HTTPS://DOCS.Example.ORG/Guide"), ""},
      {url, q("https://sub.docs.example.org/guide"), kHostRule},
      {url, q("https://example.org/guide"), kHostRule},
      {url, q("https://docs.example.net/guide"), kHostRule},  // configured with capitals
      {url, q("https://docs.example.com/guide"), kHostRule},  // configured with a port
      {url, q("https://b\\u00fccher.example/buch"), ""},      // punycode form configured
      {url, q("https://xn--bcher-kva.example/buch"), ""},
      // What the parser repairs still passes; the text as written is decoded.
      {url, q("  https://docs.example.org/guide  "), ""},
      {url, q(R"(https:\\\\docs.example.org\\guide)"), ""},
      {url, q("https://docs.example.org/gu\\tide"), ""},
      // The URL is not free text: patterns and "://" may stand in it.
      {url, q("https://docs.example.org/@scope/token=x/https://y/home/"), ""},
      {url, q("https://docs.example.org/a%zz"), "invalid URL encoding"},
      {url, q("https://docs.example.org/a%"), "invalid URL encoding"},
      {url, q("https://docs.example.org/a%ff"), "invalid URL text"},
      {url, q("https://docs.example.org/ACMECORP/guide"), kPrivateUrl},
      {url, q("https://docs.example.org/%41cmeCorp"), kPrivateUrl},
      {url, q("https://docs.example.org/guide#acmecorp"), kPrivateUrl},
      {url, q("https://docs.example.org/x/%20zed"), kPrivateUrl},
      {url, q("https://docs.example.org/x zed"), kPrivateUrl},
      {url, q("https://docs.example.org/xzed"), ""},
  });
}

// A term that only the parser's repairs put together is still found: the URL
// that would be served holds it whole.
TEST(Recipe, DocumentationUrlAsParsed) {
  // Each control character splits "acmecorp" in the written text, so the first check misses it.
  // The parser removes tab, line feed and carriage return, so the serialised href holds the term
  // whole.
  const std::string url = "/recipe/docs/0/url";
  Expect({
      {url, "\"https://docs.example.org/acme\\tcorp\"", kPrivateUrl},
      {url, "\"https://docs.example.org/acme\\ncorp\"", kPrivateUrl},
      {url, "\"https://docs.example.org/acme\\rcorp\"", kPrivateUrl},
  });
}

// A record's texts are taken in the order type, package, version, checked_version, checked_at,
// each screened right after its own test. So package's private term is reported before checked_at
// is found missing.
TEST(Recipe, DocumentationOrder) {
  // Within a record: type, package, ... each screened right after its test.
  Value c = With("/recipe/docs/0/package", "\"acmecorp\"");
  c.as_object()["recipe"].as_object()["docs"].as_array()[0].as_object().erase("checked_at");
  EXPECT_EQ(Recipe(kApp, c).error().text, kM1);
  // With type missing, its presence fault comes before package's screening fault.
  c = With("/recipe/docs/0/type", std::nullopt);
  c.as_object()["recipe"].as_object()["docs"].as_array()[0].as_object()["package"] = "acmecorp";
  EXPECT_EQ(Recipe(kApp, c).error().text, kDocTexts);
  // The URL before the section.
  c = With("/recipe/docs/0/url", "\"http://docs.example.org/\"");
  c.as_object()["recipe"].as_object()["docs"].as_array()[0].as_object()["section"] = 5;
  EXPECT_EQ(Recipe(kApp, c).error().text, kHostRule);
  // The first bad record decides; later ones are not looked at.
  c = Json(kGood);
  c.as_object()["recipe"].as_object()["docs"].as_array().push_back(Json("{\"x\":1}"));
  c.as_object()["recipe"].as_object()["docs"].as_array().push_back(Value(1));
  EXPECT_EQ(Recipe(kApp, c).error().text, kDocMeta);
  // The faulty first record decides even with a later non-record after it.
  c = With("/recipe/docs/0", "{\"x\":1}");
  c.as_object()["recipe"].as_object()["docs"].as_array().push_back(Value(1));
  EXPECT_EQ(Recipe(kApp, c).error().text, kDocMeta);
}

// Where faults of two steps meet, the earlier step's message wins.
TEST(Recipe, StepOrder) {
  struct Pair {
    std::vector<std::pair<std::string, std::optional<std::string>>> edits;
    std::string message;
  };
  // Each pair holds faults from two steps in a row, and the message is the earlier step's. The
  // last pair shows the envelope is judged before the recipe's stray member.
  const Pair pairs[] = {
      {{{"/recipe/status", "1"}, {"/recipe/id", std::nullopt}}, kMetadata},
      {{{"/recipe/id", "\"acmecorp\""}, {"/recipe/kind", std::nullopt}}, kM1},
      {{{"/recipe/id", "\"Bad\""}, {"/recipe/kind", std::nullopt}}, kTexts},
      {{{"/recipe/id", "\"Bad\""}, {"/recipe/version", "0"}}, kSlug},
      {{{"/recipe/version", "0"}, {"/recipe/gotchas", "[]"}}, kVersion},
      {{{"/recipe/gotchas", "[]"}, {"/recipe/use_when", "1"}}, kLists},
      {{{"/recipe/use_when", "1"}, {"/recipe/languages", "[]"}}, kStructure},
      {{{"/recipe/languages", "[]"}, {"/recipe/docs", "[]"}}, kLanguages},
      {{{"/recipe/client_reviewed", "true"}, {"/client_reviewed", "false"}}, kEnvelope},
  };
  // Edits are applied in order to a fresh kGood, using the same set or remove logic as With.
  for (const Pair& p : pairs) {
    Value c = Json(kGood);
    for (const auto& [pointer, value] : p.edits) {
      if (value) {
        *At(c, pointer, true) = Json(*value);
      } else {
        std::size_t slash = pointer.rfind('/');
        // Removal here assumes an object parent, unlike With, which also erases array elements.
        At(c, pointer.substr(0, slash), false)->as_object().erase(pointer.substr(slash + 1));
      }
    }
    // Every pair must fail, with exactly the earlier step's message.
    base::Result<Value> got = Recipe(kApp, c);
    ASSERT_FALSE(got) << p.message;
    EXPECT_EQ(got.error().text, p.message);
  }
}

}  // namespace
}  // namespace companion::candidate

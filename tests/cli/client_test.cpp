// The registry client's request and answer rules, in-process against the test registry.
#include "tovo/client/client.h"

#include <gtest/gtest.h>

#include "registry/registry.h"
#include "tovo/client/records.h"

namespace testing_support {
namespace {

using tovo::client::Client;

// The time limit is generous: 16 MiB bodies go both ways, on machines that may be
// busy, and no test here depends on it.
Client Make(const std::string& origin, const std::string& token = "") {
  // Builds a client with a one-minute limit; a refused origin, token or limit marks the test
  // failed and reports the refusal text.
  auto c = Client::New(origin, token, std::chrono::seconds(60));
  EXPECT_TRUE(c) << (c ? "" : c.error().text);
  return *c;
}

// Accepted origins are http or https in any letter case, then a host with an optional port, and at
// most an empty path, query or fragment mark after it. Credentials (even empty ones), a non-empty
// path, query or fragment, a doubled slash, another or missing scheme, and a missing host are all
// refused with the same text.
TEST(ClientNew, Origins) {
  struct Case {
    std::string origin;
    bool ok;
  };
  const Case cases[] = {
      {"", true},
      {"http://127.0.0.1:9000/", true},
      {"HTTPS://Example.com", true},
      {"http://[::1]:8080", true},
      {"http://h/x", false},
      {"https://user@h", false},
      {"https://h?q=1", false},
      {"https://h#frag", false},
      {"ftp://h", false},
      {"h:8080", false},
      {"not a url", false},
      // Empty query and fragment marks carry no text.
      {"HTTP://H", true},
      {"http://h?", true},
      {"http://h/#", true},
      {"http://h?#", true},
      {"http://@h", false},
      {"http://:8080", false},
      {"http://h//", false},
      {"http://h/?x", false},
  };
  for (const auto& c : cases) {
    auto r = Client::New(c.origin, "", std::chrono::seconds(1));
    EXPECT_EQ(r.has_value(), c.ok) << c.origin;
    if (!r) {
      EXPECT_EQ(r.error().text,
                "TOVO_URL must be an HTTP(S) registry origin without credentials or path");
    }
  }
  auto upper = Client::New("HTTPS://Example.com", "", std::chrono::seconds(1));
  EXPECT_EQ(upper->scheme(), "https");
  EXPECT_EQ(upper->host(), "Example.com");
  EXPECT_EQ(Client::New("", "", std::chrono::seconds(1))->host(), "127.0.0.1:8080");
}

TEST(ClientNew, TimeLimits) {
  using namespace std::chrono;
  EXPECT_TRUE(Client::New("", "", minutes(5)));
  // Exactly five minutes is accepted, but one nanosecond more, zero and any negative limit are
  // refused. The valid range is therefore above zero, up to and including five minutes.
  for (nanoseconds bad : {minutes(5) + nanoseconds(1), nanoseconds(0), nanoseconds(-1)}) {
    auto r = Client::New("", "", bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "timeout must be between zero and five minutes");
  }
}

TEST(ClientDo, Headers) {
  TestRegistry reg;
  reg.Set("GET", "/a", Reply::Data("{}"));
  reg.Set("POST", "/contributions/recipes", Reply::Data("{}"));
  reg.Set("POST", "/other", Reply::Data("{}"));
  base::Context ctx;
  Client with = Make(reg.origin() + "/", "tok");
  Client without = Make(reg.origin());
  // The body holds a backslash escape as six plain characters. It must reach the registry byte for
  // byte, and the idempotency key is computed over those exact bytes.
  const std::string body = R"({"a":"\u003c"})";
  ASSERT_TRUE(without.DoRaw(ctx, "GET", "/a", nullptr, nullptr));
  ASSERT_TRUE(with.DoRaw(ctx, "POST", "/contributions/recipes", &body, nullptr));
  ASSERT_TRUE(with.DoRaw(ctx, "POST", "/other", &body, nullptr));
  auto reqs = reg.requests();
  ASSERT_EQ(reqs.size(), 3u);

  // The GET without a token or body still carries the JSON content type, but it has neither an
  // authorization nor an idempotency key header.
  EXPECT_EQ(reqs[0].target, "/a");
  EXPECT_EQ(reqs[0].Header("content-type"), "application/json");
  EXPECT_EQ(reqs[0].Header("authorization"), std::nullopt);
  EXPECT_EQ(reqs[0].Header("idempotency-key"), std::nullopt);
  EXPECT_EQ(reqs[0].body, "");

  EXPECT_EQ(reqs[1].body, body);
  EXPECT_EQ(reqs[1].Header("authorization"), "Bearer tok");
  // sha256sum of the body bytes as sent.
  EXPECT_EQ(reqs[1].Header("idempotency-key"),
            "sha256:e493ec710d2138f6f737f5d4b52000c488dcb80939a84887b220ae3b880b9b5b");
  EXPECT_EQ(reqs[1].Header("content-type"), "application/json");
  // Only the POST to /contributions/recipes gets an idempotency key; the same body posted to
  // /other with the same token gets none.
  EXPECT_EQ(reqs[2].Header("idempotency-key"), std::nullopt);
}

// An origin written with an empty query or fragment mark sends requests to the
// origin followed by the API path alone.
TEST(ClientDo, EmptyQueryMarkOnTheOrigin) {
  TestRegistry reg;
  reg.Set("GET", "/a", Reply::Data("{}"));
  base::Context ctx;
  // Each suffix is tried on a cleared request log. The origin's empty mark is dropped, and the API
  // path's own query arrives as given.
  for (std::string suffix : {"?", "/#", "/?"}) {
    reg.ClearRequests();
    ASSERT_TRUE(Make(reg.origin() + suffix).DoRaw(ctx, "GET", "/a?b=1", nullptr, nullptr))
        << suffix;
    auto reqs = reg.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/a?b=1");
  }
}

TEST(ClientDo, BodyOfExactly16MiBIsSent) {
  TestRegistry reg;
  reg.Set("POST", "/a", Reply::Data("{}"));
  base::Context ctx;
  // kMaxBody bytes is the largest body accepted; PathRulesAndBodyLimit shows that one byte more is
  // refused.
  std::string body(tovo::client::kMaxBody, 'x');
  ASSERT_TRUE(Make(reg.origin()).DoRaw(ctx, "POST", "/a", &body, nullptr));
  auto reqs = reg.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body.size(), tovo::client::kMaxBody);
}

// Checks that need no answer come before the cancellation: the request is built
// first, and only sending it meets the cancelled context.
TEST(ClientDo, CancelledContextAfterLocalChecks) {
  base::Context cancelled;
  cancelled.Cancel();
  Client c = Make("http://127.0.0.1:1", "tok");
  std::string big(tovo::client::kMaxBody + 1, 'x');
  struct Case {
    std::string path;
    const std::string* body;
    std::string error;
  };
  // Each case has one local fault, and that fault's own error comes back instead of the
  // cancellation. Only the clean request reaches the cancelled context. The big body with a valid
  // path shows that the size check also runs before it.
  const Case cases[] = {
      {"/a", &big, "request exceeds 16 MiB"},
      {"a", nullptr, "invalid API path"},
      {"/a b", nullptr, "invalid registry request"},
      {"/a", nullptr, "context canceled"},
  };
  for (const auto& k : cases) {
    auto r = c.DoRaw(cancelled, "POST", k.path, k.body, nullptr);
    ASSERT_FALSE(r) << k.path;
    EXPECT_EQ(r.error().text, k.error);
  }
}

// A two-member record that the client decodes the envelope's data into, using the JSON names in
// kFields.
struct Named {
  std::string name;
  std::int64_t size = 0;
  static constexpr auto kFields =
      std::tuple{base::json::F("name", &Named::name), base::json::F("size", &Named::size)};
};

// Data decoded into a record: null keeps its empty fields, a missing member or a
// shape that does not fit fails, members the record lacks are dropped.
TEST(ClientDo, DataIntoARecord) {
  TestRegistry reg;
  struct Case {
    std::string body;
    std::string error;  // "" = success
    std::string name;
  };
  // An extra member in data is ignored, and null data succeeds with name left empty. A body
  // without data, a null body, data that is a string, and a size sent as a string all give one
  // invalid-data text.
  const Case cases[] = {
      {R"({"data":{"name":"n","size":3,"extra":[1]}})", "", "n"},
      {R"({"data":null})", "", ""},
      {R"({})", "registry returned invalid data", ""},
      {R"(null)", "registry returned invalid data", ""},
      {R"({"data":"s"})", "registry returned invalid data", ""},
      {R"({"data":{"size":"3"}})", "registry returned invalid data", ""},
  };
  base::Context ctx;
  Client c = Make(reg.origin());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    Reply reply;
    reply.body = k.body;
    reg.Set("GET", "/x", reply);
    Named out;
    auto r = tovo::client::Do<std::nullptr_t, Named>(c, ctx, "GET", "/x", nullptr, &out);
    if (k.error.empty()) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(out.name, k.name);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, k.error);
    }
  }
}

// The envelope's "error" member and its texts may be null; other types are refused,
// on a 2xx answer as well.
TEST(ClientDo, ErrorMemberTypes) {
  TestRegistry reg;
  struct Case {
    int status;
    std::string body;
    std::string error;  // "" = success
  };
  // The error text is the code, a colon and a space, then the message. A null or missing error,
  // code or message counts as empty, so both null and {} give ": ", and details never show. A
  // number where a string belongs, an array as the error, a mistyped error beside 200 data, and an
  // empty 500 body all fail as invalid JSON.
  const Case cases[] = {
      {400, R"({"error":null})", ": "},
      {400, R"({"error":{}})", ": "},
      {400, R"({"error":{"code":null,"message":"m","details":[1]}})", ": m"},
      {400, R"({"error":{"code":"c","message":null}})", "c: "},
      {400, R"({"error":{"code":"c","message":5}})", "registry returned invalid JSON"},
      {400, R"({"error":[]})", "registry returned invalid JSON"},
      {200, R"({"data":1,"error":{"code":5}})", "registry returned invalid JSON"},
      {200, R"({"data":1,"error":null})", ""},
      {500, "", "registry returned invalid JSON"},
  };
  base::Context ctx;
  Client c = Make(reg.origin());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    Reply reply;
    reply.status = k.status;
    reply.body = k.body;
    reg.Set("GET", "/x", reply);
    auto r = c.DoRaw(ctx, "GET", "/x", nullptr, nullptr);
    if (k.error.empty()) {
      EXPECT_TRUE(r) << r.error().text;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, k.error);
    }
  }
}

// A whole envelope of exactly 16 MiB is read; one byte more is refused.
TEST(ClientDo, ResponseLimitAtTheBoundary) {
  TestRegistry reg;
  const std::string head = R"({"data":")", tail = R"("})";
  base::Context ctx;
  Client c = Make(reg.origin());
  for (std::size_t size : {tovo::client::kMaxBody, tovo::client::kMaxBody + 1}) {
    Reply reply;
    // The padding makes the whole envelope exactly size bytes. The 9-byte head and 2-byte tail
    // leave kMaxBody minus 11 bytes of x at the limit, and one byte more in the over case.
    reply.body = head + std::string(size - head.size() - tail.size(), 'x') + tail;
    reg.Set("GET", "/x", reply);
    base::json::Value data;
    auto r = c.DoRaw(ctx, "GET", "/x", nullptr, &data);
    if (size == tovo::client::kMaxBody) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(data.as_string().size(), size - head.size() - tail.size());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, "invalid or oversized registry response");
    }
  }
}

TEST(ClientDo, PathRulesAndBodyLimit) {
  base::Context ctx;
  Client c = Make("http://127.0.0.1:1");
  // A path must begin with a single slash. No slash, a leading double slash and the empty path all
  // give the same refusal.
  for (std::string path : {"a", "//a", ""}) {
    auto r = c.DoRaw(ctx, "GET", path, nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "invalid API path");
  }
  std::string big(tovo::client::kMaxBody + 1, 'x');
  auto r = c.DoRaw(ctx, "POST", "/a", &big, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "request exceeds 16 MiB");
}

TEST(ClientDo, Answers) {
  TestRegistry reg;
  struct Case {
    std::string name;
    Reply reply;
    bool want_data;
    std::string error;  // "" = success
    std::string data;   // compact JSON of the data on success
  };
  // A 302 carrying a registry envelope is reported through its error like any failure, and one
  // with an HTML body fails as invalid JSON. Neither Location is followed, as the final loop
  // checks.
  Reply redirect = Reply::Error(302, "moved", "elsewhere");
  redirect.headers.emplace("Location", "/b");
  Reply redirect_html;
  redirect_html.status = 302;
  redirect_html.body = "<html>moved</html>";
  redirect_html.headers.emplace("Location", "/b");
  Reply no_error;
  no_error.status = 500;
  no_error.body = "{}";
  Reply cut;
  cut.cut_connection = true;
  cut.body = R"({"data":{"a":1}})";
  Reply exact;
  // exact and over differ only in chunked_bytes, kMaxBody against one byte more. At the limit the
  // answer fails only as JSON; one byte past it, it fails as oversized.
  exact.chunked_bytes = tovo::client::kMaxBody;
  exact.body = std::string(1 << 16, ' ');
  Reply over = exact;
  over.chunked_bytes = tovo::client::kMaxBody + 1;
  Reply trailing;
  trailing.body = R"({"data":1} {})";
  Reply list;
  list.body = "[]";
  Reply null_body;
  null_body.body = "null";
  Reply bad_code;
  bad_code.status = 400;
  bad_code.body = R"({"error":{"code":5,"message":"m"}})";
  Reply bad_error;
  bad_error.status = 400;
  bad_error.body = R"({"error":"x"})";
  // Canonical output sorts keys, leaves < unescaped and keeps 1.50's decimal text. A null body is
  // invalid data when data is wanted but passes when it is not. An array body, text after the
  // envelope, a cut connection and a code that is not a string all fail.
  const Case cases[] = {
      {"data", Reply::Data(R"({"n":1.50,"b":"<"})"), true, "", R"({"b":"<","n":1.50})"},
      {"null data", Reply::Data("null"), true, "", "null"},
      {"missing data", null_body, true, "registry returned invalid data", ""},
      {"no data wanted", null_body, false, "", ""},
      {"list body", list, false, "registry returned invalid JSON", ""},
      {"error", Reply::Error(409, "conflict", "stale revision"), true, "conflict: stale revision",
       ""},
      {"error without envelope", no_error, true, ": ", ""},
      {"redirect with envelope", redirect, true, "moved: elsewhere", ""},
      {"redirect with html", redirect_html, true, "registry returned invalid JSON", ""},
      {"cut", cut, true, "invalid or oversized registry response", ""},
      {"exactly 16 MiB", exact, false, "registry returned invalid JSON", ""},
      {"over 16 MiB", over, false, "invalid or oversized registry response", ""},
      {"trailing data", trailing, true, "registry returned invalid JSON", ""},
      {"wrong code type", bad_code, true, "registry returned invalid JSON", ""},
      {"wrong error type", bad_error, true, "registry returned invalid JSON", ""},
  };
  base::Context ctx;
  Client c = Make(reg.origin());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    reg.Set("GET", "/x", k.reply);
    base::json::Value data;
    // A null data pointer asks for no data to be decoded, which is what lets the null-body case
    // succeed.
    auto r = c.DoRaw(ctx, "GET", "/x", nullptr, k.want_data ? &data : nullptr);
    if (k.error.empty()) {
      ASSERT_TRUE(r) << r.error().text;
      if (k.want_data) {
        EXPECT_EQ(
            base::json::Write(data, base::json::Escape::Canonical, base::json::Layout::Compact),
            k.data);
      }
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, k.error);
    }
  }
  // The redirect was never followed.
  for (const auto& req : reg.requests()) EXPECT_EQ(req.path, "/x");
}

TEST(ClientDo, DeepAnswersAndUnbuildableRequests) {
  TestRegistry reg;
  base::Context ctx;
  Client c = Make(reg.origin());
  // Registry data nests freely (far past the tokenizer's own default of 32),
  // up to the bound that guards the stack.
  const int deep = 999;
  // 999 nested arrays decode and print back unchanged, while 1001 are refused as invalid JSON, so
  // the nesting bound lies between those two depths.
  reg.Set("GET", "/deep", Reply::Data(std::string(deep, '[') + std::string(deep, ']')));
  base::json::Value data;
  ASSERT_TRUE(c.DoRaw(ctx, "GET", "/deep", nullptr, &data));
  EXPECT_EQ(base::json::Write(data, base::json::Escape::Print, base::json::Layout::Compact),
            std::string(deep, '[') + std::string(deep, ']'));
  reg.Set("GET", "/deeper", Reply::Data(std::string(deep + 2, '[') + std::string(deep + 2, ']')));
  auto r = c.DoRaw(ctx, "GET", "/deeper", nullptr, &data);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "registry returned invalid JSON");

  // Dot segments reach the registry as written.
  reg.ClearRequests();
  c.DoRaw(ctx, "GET", "/short/..", nullptr, nullptr);
  c.DoRaw(ctx, "GET", "/a/./b/../c", nullptr, nullptr);
  auto reqs = reg.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/short/..");
  EXPECT_EQ(reqs[1].target, "/a/./b/../c");

  // A space passes the leading-slash rule, but the request cannot be built, which gives a text
  // distinct from the path refusal.
  auto bad = c.DoRaw(ctx, "GET", "/a b", nullptr, nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, "invalid registry request");
}

TEST(ClientDo, RegistryErrorCarriesStatusAndRedactsToken) {
  TestRegistry reg;
  reg.Set("GET", "/x", Reply::Error(404, "not_found", "no recipe for sekret, sekret!"));
  base::Context ctx;
  // Every occurrence of the token in the message is replaced, while the error still carries the
  // HTTP status and the code for callers.
  auto r = Make(reg.origin(), "sekret").DoRaw(ctx, "GET", "/x", nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "not_found: no recipe for [redacted], [redacted]!");
  EXPECT_EQ(r.error().status, 404);
  EXPECT_EQ(r.error().code, "not_found");
}

// The error text is what tovo prints: the token is redacted in the code as in the
// message, and control characters are escaped so that it stays one line; the
// error's code keeps what the registry sent.
TEST(ClientDo, RegistryErrorTextRedactsAndEscapesEveryPart) {
  struct Case {
    const char* name;
    std::string token;
    std::string code;     // JSON string contents as sent
    std::string message;  // JSON string contents as sent
    std::string text;
    std::string raw_code;
  };
  const Case cases[] = {
      {"token in the code", "tl_S3cret", "tl_S3cret", "bad token", "[redacted]: bad token",
       "tl_S3cret"},
      {"token in both", "tl_S3cret", "x-tl_S3cret-y", "tl_S3cret!", "x-[redacted]-y: [redacted]!",
       "x-tl_S3cret-y"},
      {"line breaks and terminal sequences", "", "c\\td",
       "a\\nb\\u001b[31mc\\u0007d\\re\\u007f\\u0085\\u009b f\\u00e9",
       "c\\u0009d: a\\u000ab\\u001b[31mc\\u0007d\\u000de\\u007f\\u0085\\u009b f\u00e9", "c\td"},
      // An escape sequence that would spell the token is redacted as well.
      {"token spelled by an escape", "u001b", "e", "\\u001b and u001b",
       "e: \\[redacted] and [redacted]", "e"},
      {"token with a tab, sent escaped", "a\tb", "e", "x a\\tb", "e: x [redacted]", "e"},
  };
  // Each case gets its own registry, so requests and replies never mix between cases.
  for (const Case& c : cases) {
    TestRegistry reg;
    reg.Set("GET", "/x", Reply::Error(400, c.code, c.message));
    base::Context ctx;
    auto r = Make(reg.origin(), c.token).DoRaw(ctx, "GET", "/x", nullptr, nullptr);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text, c.text) << c.name;
    EXPECT_EQ(r.error().code, c.raw_code) << c.name;
    EXPECT_EQ(r.error().status, 400) << c.name;
  }
}

// A token that would break the header lines is refused before anything is sent.
TEST(ClientDo, TokenWithALineBreakOrNulIsNeverSent) {
  TestRegistry reg;
  reg.Set("GET", "/x", Reply::Data("{}"));
  base::Context ctx;
  // CR, LF and NUL anywhere in the token, alone or with other text, fail with the transport text,
  // and the empty request log below shows that none of them went out.
  for (std::string token : {std::string("a\rb"), std::string("a\nX-Evil: 1"),
                            std::string("a\0b", 3), std::string("\r\n")}) {
    auto r = Make(reg.origin(), token).DoRaw(ctx, "GET", "/x", nullptr, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "registry request failed or timed out");
  }
  EXPECT_TRUE(reg.requests().empty());
  // A tab is no line break: that token goes out.
  EXPECT_TRUE(Make(reg.origin(), "a\tb").DoRaw(ctx, "GET", "/x", nullptr, nullptr));
  EXPECT_EQ(reg.requests().size(), 1u);
}

TEST(ClientDo, TransportFailures) {
  base::Context ctx;
  // Nothing listens on this port.
  TestRegistry* gone = new TestRegistry();
  std::string origin = gone->origin();
  delete gone;
  // A closed port fails with the generic transport text, the same text the timeout below produces.
  auto r = Make(origin).DoRaw(ctx, "GET", "/x", nullptr, nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "registry request failed or timed out");

  TestRegistry reg;
  Reply slow = Reply::Data("{}");
  slow.delay_ms = 1500;
  reg.Set("GET", "/slow", slow);
  // The limit is 200 ms against a 1500 ms delay, so it expires first, and the timeout is not told
  // apart from a refused connection.
  auto quick = Client::New(reg.origin(), "", std::chrono::milliseconds(200));
  auto t = quick->DoRaw(ctx, "GET", "/slow", nullptr, nullptr);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().text, "registry request failed or timed out");

  base::Context cancelled;
  cancelled.Cancel();
  // A cancelled context reports the cancellation, not the transport text, even against the slow
  // path.
  auto c = Make(reg.origin()).DoRaw(cancelled, "GET", "/slow", nullptr, nullptr);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text, "context canceled");
}

// A space becomes +, and &, =, / and both UTF-8 bytes of é are percent-encoded, while ~ _ . - stay
// as they are. BuildQuery sorts by key and drops empty values except for keys in its second list,
// so q= is kept and tag is gone.
TEST(ClientQuery, Escaping) {
  EXPECT_EQ(tovo::client::EscapeQuery("a b&c=d/é~_.-"), "a+b%26c%3Dd%2F%C3%A9~_.-");
  EXPECT_EQ(
      tovo::client::BuildQuery({{"q", ""}, {"limit", "5"}, {"language", "go"}, {"tag", ""}}, {"q"}),
      "language=go&limit=5&q=");
}

}  // namespace
}  // namespace testing_support

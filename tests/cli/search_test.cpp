// `tovo search` through the real binary: the request and both output forms.
#include <gtest/gtest.h>

#include "base/context.h"
#include "base/json.h"
#include "base/sink.h"
#include "registry/registry.h"
#include "support/tovo.h"
#include "tovo/cli/cli.h"

namespace testing_support {
namespace {

TEST(Search, QueryParametersInKeyOrder) {
  TestRegistry reg;
  // Every search gets the same empty-object answer; only the request that tovo builds is being
  // checked.
  reg.Set("GET", "/search", Reply::Data("{}"));
  struct Case {
    std::vector<std::string> args;
    std::string target;
  };
  // The query keys always come out in sorted order (language, limit, q; kind, offset, q, tag), and
  // q is present even when no words are given. Words are joined with "+", and "&", "=", "/" and
  // non-ASCII bytes are percent-encoded ("é" becomes its two UTF-8 bytes, %C3%A9). --lang is sent
  // as "language", an empty --framework is left out, and in the last case --runtime and --tokens
  // put nothing into the query.
  const Case cases[] = {
      {{"search"}, "/search?q="},
      {{"search", "retry", "backoff", "--lang", "go", "--limit", "5"},
       "/search?language=go&limit=5&q=retry+backoff"},
      {{"search", "a&b=c", "--kind", "k/1", "--tag", "é", "--framework", "", "--offset", "10"},
       "/search?kind=k%2F1&offset=10&q=a%26b%3Dc&tag=%C3%A9"},
      {{"search", "x", "--framework", "gin", "--runtime", "r", "--tokens", "9"},
       "/search?framework=gin&q=x"},
  };
  for (const auto& c : cases) {
    // Clearing the log before each run makes reqs[0] this case's request, because one registry
    // serves every case.
    reg.ClearRequests();
    auto r = RunTovo(c.args, {{"TOVO_URL", reg.origin()}});
    ASSERT_EQ(r.status, 0) << r.err;
    auto reqs = reg.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, c.target);
    EXPECT_EQ(reqs[0].body, "");
    // A search sends no body, but it still carries a JSON content type.
    EXPECT_EQ(reqs[0].Header("content-type"), "application/json");
  }
}

TEST(Search, JsonOutputKeepsNumbersAndSortsKeys) {
  TestRegistry reg;
  reg.Set("GET", "/search",
          Reply::Data(R"({"total":2.50,"hits":[{"b":"<&>","a":1e3}],"empty":{},"none":[]})"));
  auto r = RunTovo({"search", "go", "--json"}, {{"TOVO_URL", reg.origin()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "{\n"
            "  \"empty\": {},\n"
            "  \"hits\": [\n"
            "    {\n"
            "      \"a\": 1e3,\n"
            "      \"b\": \"\\u003c\\u0026\\u003e\"\n"
            "    }\n"
            "  ],\n"
            "  \"none\": [],\n"
            "  \"total\": 2.50\n"
            "}\n");
  // Null data is accepted and echoed in the JSON form, unlike the array and string data rejected
  // in Failures.
  reg.Set("GET", "/search", Reply::Data("null"));
  EXPECT_EQ(RunTovo({"search", "--json"}, {{"TOVO_URL", reg.origin()}}).out, "null\n");
}

// Texts are written back with the output escaping, whatever escapes the registry used.
TEST(Search, JsonOutputEscaping) {
  TestRegistry reg;
  reg.Set(
      "GET", "/search",
      Reply::Data(
          R"({"s":"\u0001\b\f\n\r\t\u001f \"\\\/\u2028\u2029\u007f\u00e9\ud83d\ude00","":[{}]})"));
  auto r = RunTovo({"search", "--json"}, {{"TOVO_URL", reg.origin()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n"
            "  \"\": [\n"
            "    {}\n"
            "  ],\n"
            "  \"s\": \"\\u0001\\b\\f\\n\\r\\t\\u001f "
            "\\\"\\\\/\\u2028\\u2029\x7f\xC3\xA9\xF0\x9F\x98\x80\"\n"
            "}\n");
}

TEST(Search, PlainLines) {
  TestRegistry reg;
  struct Case {
    std::string data;
    std::string out;
  };
  // Each hit prints "id@version<TAB>title", with the version number kept as written (1.0). A hit
  // with no content, or a non-object hit such as 7, still prints "@\t". Answers with no hits, hits
  // that are an object, or null data print nothing.
  const Case cases[] = {
      {R"({"hits":[{"version":{"content":{"id":"retry-backoff","version":3,"title":"Retry"}}},
                   {"version":{"content":{"id":"a/b","version":1.0}}},
                   {"version":"x"},
                   7]})",
       "retry-backoff@3\tRetry\na/b@1.0\t\n@\t\n@\t\n"},
      {R"({"total":0})", ""},
      {R"({"hits":{}})", ""},
      {"null", ""},
  };
  for (const auto& c : cases) {
    reg.Set("GET", "/search", Reply::Data(c.data));
    auto r = RunTovo({"search", "x"}, {{"TOVO_URL", reg.origin()}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
  }
}

// Registry texts in the plain listing cannot make extra lines, fake columns or
// terminal sequences; the JSON form keeps them as they are.
TEST(Search, PlainLinesEscapeControlCharacters) {
  TestRegistry reg;
  reg.Set("GET", "/search",
          Reply::Data(R"({"hits":[{"version":{"content":{"id":"a\nfake@1","version":1,)"
                      R"("title":"T\tfake\u001b[2J\u0007\r\u007f\u0085 \u00e9\u2028"}}}]})"));
  auto r = RunTovo({"search", "x"}, {{"TOVO_URL", reg.origin()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "a\\u000afake@1@1\tT\\u0009fake\\u001b[2J\\u0007\\u000d\\u007f\\u0085 "
            "\u00e9\u2028\n");
  auto j = RunTovo({"search", "x", "--json"}, {{"TOVO_URL", reg.origin()}});
  EXPECT_EQ(j.status, 0) << j.err;
  // The JSON form instead escapes U+2028 and writes DEL and U+0085 raw, using the same escaping as
  // JSONOutputEscaping.
  EXPECT_NE(j.out.find("\"title\": \"T\\tfake\\u001b[2J\\u0007\\r\x7f\xC2\x85 \xC3\xA9\\u2028\""),
            std::string::npos)
      << j.out;
}

TEST(Search, PrintedTextsRedactTheToken) {
  TestRegistry reg;
  reg.Set("GET", "/search",
          Reply::Data(R"({"hits":[{"version":{"content":{"id":"tl_S3cret","version":1,)"
                      R"("title":"echo tl_S3cret"}}}]})"));
  // Either token variable causes its value to be replaced by "[redacted]" wherever it appears in
  // the printed id and title.
  for (const char* name : {"TOVO_TOKEN", "TOVO_OWNER_TOKEN"}) {
    auto r = RunTovo({"search", "x"}, {{"TOVO_URL", reg.origin()}, {name, "tl_S3cret"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[redacted]@1\techo [redacted]\n") << name;
  }
  // The token also appears in an error code; the failure message "code: message" is redacted in
  // the same way.
  reg.Set("GET", "/search", Reply::Error(401, "tl_S3cret...", "bad token"));
  for (const char* name : {"TOVO_TOKEN", "TOVO_OWNER_TOKEN"}) {
    EXPECT_TOVO_FAILS(RunTovo({"search", "x"}, {{"TOVO_URL", reg.origin()}, {name, "tl_S3cret"}}),
                      "[redacted]...: bad token");
  }
}

// An answer whose output spans many pieces of the writer comes out whole, in
// both forms, and a failed write shows at once.
TEST(Search, LargeAnswers) {
  std::string hits;
  std::string lines;
  for (int i = 0; i < 3000; ++i) {
    const std::string id = "recipe-" + std::to_string(i);
    if (i) hits += ',';
    hits += R"({"score":0.5,"version":{"content":{"id":")" + id + R"(","version":)" +
            std::to_string(i % 9) + R"(,"title":"T <\u00e9> \n)" + std::to_string(i) +
            R"(","intent":{"description":"d"}}}})";
    lines += id + "@" + std::to_string(i % 9) + "\tT <\u00e9> \\u000a" + std::to_string(i) + "\n";
  }
  const std::string data = R"({"total":3000,"hits":[)" + hits + "]}";
  TestRegistry reg;
  reg.Set("GET", "/search", Reply::Data(data));
  auto j = RunTovo({"search", "x", "--json"}, {{"TOVO_URL", reg.origin()}});
  EXPECT_EQ(j.status, 0) << j.err;
  // The expected JSON comes from the library's own reader and writer with print escaping and
  // two-space layout, so the binary must match it byte for byte.
  const std::string want = base::json::Write(*base::json::Read(data), base::json::Escape::Print,
                                             base::json::Layout::Indent2) +
                           "\n";
  // 8u << 16 is 524288 bytes, which is enough to span many pieces of the writer.
  ASSERT_GT(want.size(), 8u << 16);
  EXPECT_EQ(j.out, want);
  auto p = RunTovo({"search", "x"}, {{"TOVO_URL", reg.origin()}});
  EXPECT_EQ(p.status, 0) << p.err;
  ASSERT_GT(lines.size(), 1u << 16);
  EXPECT_EQ(p.out, lines);
  for (bool json : {false, true}) {
    std::vector<std::string> args = {"search", "x"};
    if (json) args.push_back("--json");
    // Writing to /dev/full fails, and the run must report exactly one error line with status 1.
    auto r = RunTovoInto("/dev/full", args, {{"TOVO_URL", reg.origin()}});
    EXPECT_EQ(r.status, 1) << json;
    EXPECT_EQ(r.err, "write /dev/stdout: output failed\n") << json;
  }
}

// Run in-process (where nothing keeps the trees to the exit: the sanitizer build
// sees the document freed) prints the same bytes.
TEST(Search, InProcess) {
  TestRegistry reg;
  reg.Set("GET", "/search", Reply::Data(R"({"hits":[{"b":"<&>","a":1e3}],"total":2.50})"));
  // Only TOVO_URL is set; every other variable reads as empty, so no token or other setting
  // applies.
  const auto env = [&](std::string_view name) {
    return name == "TOVO_URL" ? reg.origin() : std::string();
  };
  base::Context ctx;
  base::StringSink out, err;
  // Run returns true on success and writes into the string sinks instead of file descriptors.
  ASSERT_TRUE(tovo::cli::Run(ctx, {"search", "x", "--json"}, env, out, err));
  EXPECT_EQ(out.text, RunTovo({"search", "x", "--json"}, {{"TOVO_URL", reg.origin()}}).out);
  EXPECT_EQ(err.text, "");
}

// Both output forms report a failed write as the command's error.
TEST(Search, AFailedWriteFails) {
  TestRegistry reg;
  reg.Set("GET", "/search",
          Reply::Data(R"({"hits":[{"version":{"content":{"id":"a","version":1}}}]})"));
  // Here the answer is a single short line, so even a small output must report the failed write.
  for (bool json : {false, true}) {
    std::vector<std::string> args = {"search", "x"};
    if (json) args.push_back("--json");
    auto r = RunTovoInto("/dev/full", args, {{"TOVO_URL", reg.origin()}});
    EXPECT_EQ(r.status, 1) << json;
    EXPECT_EQ(r.err, "write /dev/stdout: output failed\n") << json;
  }
}

TEST(Search, Failures) {
  TestRegistry reg;
  struct Case {
    Reply reply;
    std::string message;
  };
  Reply html;
  html.body = "<html></html>";
  html.content_type = "text/html";
  // Error envelopes become "code: message". Data that is an array or a string is rejected as
  // invalid data, while a non-JSON HTML body is rejected as invalid JSON. Both output forms give
  // the same message.
  const Case cases[] = {
      {Reply::Error(503, "unavailable", "try later"), "unavailable: try later"},
      {Reply::Data("[1]"), "registry returned invalid data"},
      {Reply::Data("\"s\""), "registry returned invalid data"},
      {html, "registry returned invalid JSON"},
  };
  for (const auto& c : cases) {
    reg.Set("GET", "/search", c.reply);
    for (bool json : {false, true}) {
      std::vector<std::string> args = {"search", "x"};
      if (json) args.push_back("--json");
      EXPECT_TOVO_FAILS(RunTovo(args, {{"TOVO_URL", reg.origin()}}), c.message);
    }
  }
  // Port 1 on loopback refuses the connection, and that gives the same message as a timeout.
  EXPECT_TOVO_FAILS(RunTovo({"search", "x"}, {{"TOVO_URL", "http://127.0.0.1:1"}}),
                    "registry request failed or timed out");
  // A 1500 ms delay against --timeout 200ms makes the client give up first.
  Reply slow = Reply::Data("{}");
  slow.delay_ms = 1500;
  reg.Set("GET", "/search", slow);
  EXPECT_TOVO_FAILS(RunTovo({"search", "x", "--timeout", "200ms"}, {{"TOVO_URL", reg.origin()}}),
                    "registry request failed or timed out");
}

}  // namespace
}  // namespace testing_support

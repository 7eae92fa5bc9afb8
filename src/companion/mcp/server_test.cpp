/*
 * Checks Session and Serve against a recording tool caller and compares replies byte for byte with
 * texts built by Error, Unsupported and Result, which write members in the ascending key order the
 * server writes. The cases cover how tools/call takes the name and arguments out of params, when
 * the initialized flag is set, that notifications go unanswered, and how Serve behaves at end of
 * input and on a failing descriptor or sink.
 */
#include "companion/mcp/server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "companion/core/fail.h"
#include "companion/core/json.h"

namespace companion::mcp {
namespace {

struct Recorded {
  std::string name;
  std::string arguments;  // compact JSON
};

// A tool caller that records each call and answers {"b":[1,"x/y"],"a":"<é>"} for
// "ok" and the message "tool failed" for every other name.
ToolCaller Recorder(std::vector<Recorded>& calls) {
  // The object lists "b" before "a", and the expected replies list "a" first, so the checks also
  // show that compacting sorts keys.
  return [&calls](std::string_view name,
                  const json::Value& arguments) -> base::Result<json::Value> {
    calls.push_back({std::string(name), core::Compact(arguments)});
    if (name != "ok") return core::Fail("tool failed");
    return json::Object{{"b", json::Array{json::Value::Integer(1), "x/y"}}, {"a", "<\xc3\xa9>"}};
  };
}

// Ends in a line feed, since Answer takes a line with its line feed.
const std::string kInit = R"({"jsonrpc":"2.0","id":0,"method":"initialize"})"
                          "\n";

// The message is inserted without escaping, so it suits only plain messages like those used here.
std::string Error(int code, const std::string& message, const std::string& id) {
  return R"({"error":{"code":)" + std::to_string(code) + R"(,"message":")" + message +
         R"("},"id":)" + id + R"(,"jsonrpc":"2.0"})" + "\n";
}
std::string Unsupported(const std::string& id) {
  return Error(-32601, "unsupported method or initialize required", id);
}
std::string Result(const std::string& id, const std::string& result) {
  return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":)" + result + "}\n";
}

TEST(Session, ToolsCallRoutesNameAndArguments) {
  std::vector<Recorded> calls;
  Session s(Recorder(calls));
  // Without an initialize first, every case would get the unsupported reply and the caller would
  // never run.
  ASSERT_NE(s.Answer(kInit), "");
  struct Case {
    std::string params;
    Recorded call;
    std::string result;
  };
  // The tool's value arrives as one escaped JSON string in the text item, its keys sorted and the
  // non-ASCII text unescaped.
  const std::string ok =
      R"({"content":[{"text":"{\"a\":\"<é>\",\"b\":[1,\"x/y\"]}","type":"text"}],"isError":false})";
  const std::string failed = R"({"content":[{"text":"tool failed","type":"text"}],"isError":true})";
  // A missing or null "arguments" reaches the caller as null, and other values pass as given. Bad
  // params or a non-string name still call the tool, with name "", and its failure comes back as
  // isError true.
  const Case cases[] = {
      {R"(,"params":{"name":"ok","arguments":{"q":"v"}})", {"ok", R"({"q":"v"})"}, ok},
      {R"(,"params":{"name":"ok"})", {"ok", "null"}, ok},
      {R"(,"params":{"name":"ok","arguments":null})", {"ok", "null"}, ok},
      {R"(,"params":{"name":"ok","arguments":[1]})", {"ok", "[1]"}, ok},
      {R"(,"params":{"name":"other","arguments":"x"})", {"other", R"("x")"}, failed},
      {"", {"", "null"}, failed},
      {R"(,"params":null)", {"", "null"}, failed},
      {R"(,"params":["ok"])", {"", "null"}, failed},
      {R"(,"params":{"name":5,"arguments":{}})", {"", "{}"}, failed},
  };
  for (const Case& c : cases) {
    calls.clear();
    const std::string line = R"({"jsonrpc":"2.0","id":7,"method":"tools/call")" + c.params + "}";
    EXPECT_EQ(s.Answer(line), Result("7", c.result)) << line;
    // Exactly one call per request, including the malformed ones.
    ASSERT_EQ(calls.size(), 1u) << line;
    EXPECT_EQ(calls[0].name, c.call.name) << line;
    EXPECT_EQ(calls[0].arguments, c.call.arguments) << line;
  }
}

TEST(Session, InitializedFlag) {
  std::vector<Recorded> calls;
  Session s(Recorder(calls));
  const std::string call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"ok"}})";
  const std::string list = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
  // Before initialize, neither method runs. A later initialize without an id leaves them refused,
  // while ping already works.
  EXPECT_EQ(s.Answer(call), Unsupported("1"));
  EXPECT_EQ(s.Answer(list), Unsupported("2"));
  // A notification does not initialize.
  EXPECT_EQ(s.Answer(R"({"jsonrpc":"2.0","method":"initialize"})"), "");
  EXPECT_EQ(s.Answer(list), Unsupported("2"));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(s.Answer(R"({"jsonrpc":"2.0","id":3,"method":"ping"})"), Result("3", "{}"));
  EXPECT_NE(s.Answer(kInit), "");
  // The same lines succeed once an initialize with an id has been answered.
  EXPECT_NE(s.Answer(list), Unsupported("2"));
  EXPECT_NE(s.Answer(call), Unsupported("1"));
  EXPECT_EQ(calls.size(), 1u);
  // A tools/call notification runs no tool.
  EXPECT_EQ(s.Answer(R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"ok"}})"), "");
  EXPECT_EQ(calls.size(), 1u);
}

// Every write fails, which drives Serve's stdout error.
class FailingSink : public base::Sink {
 public:
  bool Write(std::string_view) override { return false; }
};

// Serve from a file: every reply in order, then success at the end of input.
TEST(Serve, AnswersUntilTheEnd) {
  char in_name[] = "/tmp/mcp-in-XXXXXX";
  int in = mkstemp(in_name);
  ASSERT_GE(in, 0);
  // kInit already ends in a line feed, so the added "\n" makes an empty line. That line gets the
  // parse error, the "x" notification gets nothing, and the last line, which has no line feed, is
  // still answered.
  const std::string input =
      kInit + "\n" + R"({"jsonrpc":"2.0","method":"x"})" + "\n" +
      R"({"jsonrpc":"2.0","id":"a","method":"tools/call","params":{"name":"ok"}})";
  ASSERT_EQ(write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  lseek(in, 0, SEEK_SET);
  std::vector<Recorded> calls;
  base::StringSink out;
  EXPECT_TRUE(Serve(in, out, Recorder(calls)));
  const std::string& got = out.text;
  // Only the start of the initialize reply is checked, so its instructions and versions stay free
  // to change.
  EXPECT_EQ(got.substr(0, got.find('\n') + 1).substr(0, 8), R"({"id":0,)");
  EXPECT_EQ(
      got.substr(got.find('\n') + 1),
      Error(-32700, "Parse error", "null") +
          Result(
              R"("a")",
              R"({"content":[{"text":"{\"a\":\"<é>\",\"b\":[1,\"x/y\"]}","type":"text"}],"isError":false})"));
  EXPECT_EQ(calls.size(), 1u);

  // A descriptor that cannot be read or written.
  auto bad_in = Serve(-1, out, Recorder(calls));
  ASSERT_FALSE(bad_in);
  EXPECT_EQ(bad_in.error().text, "stdin unavailable");
  // Rewinding feeds the same input again, so the first reply's write fails and Serve stops there.
  lseek(in, 0, SEEK_SET);
  FailingSink closed;
  auto bad_out = Serve(in, closed, Recorder(calls));
  ASSERT_FALSE(bad_out);
  EXPECT_EQ(bad_out.error().text, "stdout unavailable");
  close(in);
  unlink(in_name);
}

}  // namespace
}  // namespace companion::mcp

// tovo-agent mcp, run as the real program through pipes: the exact reply bytes for
// each kind of line, the line bound, the end of input and the fatal conditions.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "companion/mcp/tools.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using testing_support::TempDir;

const std::string kInitialize = R"({"jsonrpc":"2.0","id":0,"method":"initialize"})";
const std::string kInitializeReply =
    R"({"id":0,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},"instructions":"Use the tl )"
    R"(skill to anonymize locally. Never send raw code, paths or product context. Manual sharing )"
    R"(requires explicit user intent; hook mode requires prior opt-in.","protocolVersion":)"
    R"("2025-11-25","serverInfo":{"name":"tovo-agent","version":"0.1.0"}}})"
    "\n";

std::string Parse() {
  return R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"
         "\n";
}
std::string Invalid() {
  return R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})"
         "\n";
}
std::string Unsupported(const std::string& id) {
  return R"({"error":{"code":-32601,"message":"unsupported method or initialize required"},"id":)" +
         id + R"(,"jsonrpc":"2.0"})" + "\n";
}
std::string Result(const std::string& id, const std::string& result) {
  return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":)" + result + "}\n";
}
std::string Ping(const std::string& id) {
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})";
}
std::string Pong(const std::string& id) { return Result(id, "{}"); }

class McpServer : public ::testing::Test {
 protected:
  McpServer() {
    signal(SIGPIPE, SIG_IGN);  // the server may stop reading before all input is written
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all);
    testing_support::WriteFile(
        dir_ + "/config.json",
        R"({"mode":"manual","registry":"https://r.example","tovo_bin":"/nonexistent/tovo",)"
        R"("private_terms":["acme"],"documentation_hosts":["docs.example"]})",
        0600);
  }

  ProcessResult Serve(const std::string& input, ProcessOptions o = {}) {
    o.env = {{"HOME", home_}};
    o.stdin_data = input;
    return RunProcess(TOVO_AGENT_BIN, {"mcp", "ignored"}, o);
  }

  // Sends the lines, each followed by a line feed, and expects exactly `replies`
  // on standard output, nothing on standard error and status 0.
  void Expect(const std::vector<std::string>& lines, const std::string& replies) {
    std::string input;
    for (const auto& l : lines) input += l + "\n";
    ProcessResult r = Serve(input);
    EXPECT_EQ(r.out, replies) << input;
    EXPECT_EQ(r.err, "") << input;
    EXPECT_EQ(r.status, 0) << input;
  }

  TempDir tmp_;
  const std::string home_ = tmp_.path() + "/home";
  const std::string dir_ = home_ + "/.config/tovo-agent";
};

TEST_F(McpServer, MalformedLines) {
  const std::string deep127 = std::string(127, '[') + std::string(127, ']');
  const std::string deep128 = std::string(128, '[') + std::string(128, ']');
  struct Case {
    std::string line;
    std::string reply;
  };
  const Case cases[] = {
      {"", Parse()},
      {"   ", Parse()},
      {"\r", Parse()},
      {Ping("1") + " x", Parse()},
      {Ping("1") + Ping("2"), Parse()},
      {R"({"jsonrpc":"2.0","id":1,"method":"ping")", Parse()},
      {"\xef\xbb\xbf" + Ping("1"), Parse()},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}", Parse()},
      {"{\"jsonrpc\":\"2.0\",\"id\":\"a\tb\",\"method\":\"ping\"}", Parse()},
      {R"({"jsonrpc":"2.0","id":"\ud800","method":"ping"})", Parse()},
      {R"({"jsonrpc":"2.0","id":1e400,"method":"ping"})", Parse()},
      {deep128, Parse()},
      {deep127, Invalid()},
      {"[" + Ping("1") + "]", Invalid()},
      {"[]", Invalid()},
      {R"("ping")", Invalid()},
      {"1", Invalid()},
      {"null", Invalid()},
      {"{}", Invalid()},
      {R"({"id":1,"method":"ping"})", Invalid()},
      {R"({"jsonrpc":"2.1","id":1,"method":"ping"})", Invalid()},
      {R"({"jsonrpc":"2.0 ","id":1,"method":"ping"})", Invalid()},
      {R"({"jsonrpc":2,"id":1,"method":"ping"})", Invalid()},
      {R"({"jsonrpc":2.0,"id":1,"method":"ping"})", Invalid()},
      {R"({"jsonrpc":null,"id":1,"method":"ping"})", Invalid()},
      // Invalid without an id is answered too.
      {R"({"jsonrpc":"1.0","method":"notifications/initialized"})", Invalid()},
  };
  for (const Case& c : cases) {
    // Each malformed line is answered and the next one is still served.
    Expect({c.line, Ping("9")}, c.reply + Pong("9"));
  }
}

TEST_F(McpServer, IdsAreEchoedAsRead) {
  struct Case {
    std::string id;
    std::string echoed;
  };
  const Case cases[] = {
      {"null", "null"},
      {R"("abc")", R"("abc")"},
      {R"("")", R"("")"},
      {R"("a\u00e9\/\u001F\"")", R"("aé/\u001f\"")"},
      {"0", "0"},
      {"-1", "-1"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"1.0", "1.0"},
      {"1e2", "100.0"},
      {"-0", "-0.0"},
      {"0.5", "0.5"},
      {"1.5E-7", "1.5e-7"},
      {"true", "true"},
      {"false", "false"},
      {R"([1,"a",[]])", R"([1,"a",[]])"},
      {R"({"b":1,"a":{"d":2,"c":3},"B":0})", R"({"B":0,"a":{"c":3,"d":2},"b":1})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
  };
  for (const Case& c : cases) {
    Expect({Ping(c.id), R"({"jsonrpc":"2.0","id":)" + c.id + R"(,"method":"nope"})"},
           Pong(c.echoed) + Unsupported(c.echoed));
  }
  // Members around the id in any order, with white space between the tokens.
  Expect({R"( { "method" : "ping" , "id" : 5 , "jsonrpc" : "2.0" } )"}, Pong("5"));
}

TEST_F(McpServer, MethodsAndTheInitializedFlag) {
  const std::string list = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
  const std::string call =
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"nope"}})";
  const std::string list_reply = Result("2", companion::mcp::ToolsListText());
  const std::string unknown_tool =
      Result("3", R"({"content":[{"text":"unknown tool","type":"text"}],"isError":true})");
  // Before initialize only ping and initialize are served.
  Expect({Ping("1"), list, call}, Pong("1") + Unsupported("2") + Unsupported("3"));
  // An initialize notification does not initialize.
  Expect({R"({"jsonrpc":"2.0","method":"initialize"})", list}, Unsupported("2"));
  Expect({kInitialize, list, call, kInitialize, list},
         kInitializeReply + list_reply + unknown_tool + kInitializeReply + list_reply);
  // Notifications get nothing, whatever their method; a tools/call notification
  // runs no tool.
  Expect({kInitialize, R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
          R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"search"}})",
          R"({"jsonrpc":"2.0","method":"nope","params":[1]})",
          R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",
          Ping("4")},
         kInitializeReply + Pong("4"));
  // Methods are compared exactly; a request without a string method is unsupported.
  const std::vector<std::string> others = {
      R"("Ping")",
      R"("PING")",
      R"("tools/List")",
      R"("Tools/list")",
      R"("tools/list ")",
      R"("initialized")",
      R"("")",
      "5",
      "null",
      R"(["ping"])",
      R"("resources/list")",
  };
  for (const auto& method : others) {
    Expect({kInitialize, R"({"jsonrpc":"2.0","id":1,"method":)" + method + "}"},
           kInitializeReply + Unsupported("1"));
  }
  // A response object a host sends back has no method.
  Expect({kInitialize, R"({"jsonrpc":"2.0","id":1,"result":{}})"},
         kInitializeReply + Unsupported("1"));
  // ping and initialize ignore their params; tools/list ignores a cursor.
  Expect({R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":[1]}})",
          R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"1999"}})",
          R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"cursor":"abc"}})"},
         Pong("1") + kInitializeReply + list_reply);
}

TEST_F(McpServer, ToolCallShapesGiveToolResults) {
  const std::string unknown =
      R"({"content":[{"text":"unknown tool","type":"text"}],"isError":true})";
  const std::vector<std::string> params = {
      "",
      R"(,"params":null)",
      R"(,"params":[])",
      R"(,"params":{})",
      R"(,"params":{"name":5})",
      R"(,"params":{"name":"Search","arguments":{"query":"x"}})",
      R"(,"params":{"name":"","arguments":{}})",
  };
  for (const auto& p : params) {
    Expect({kInitialize, R"({"jsonrpc":"2.0","id":1,"method":"tools/call")" + p + "}"},
           kInitializeReply + Result("1", unknown));
  }
}

TEST_F(McpServer, LineEnds) {
  // CRLF, and a last line without a line feed.
  ProcessResult r = Serve(Ping("1") + "\r\n" + Ping("2") + "\n" + Ping("3"));
  EXPECT_EQ(r.out, Pong("1") + Pong("2") + Pong("3"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // No input at all.
  r = Serve("");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// A ping padded with spaces to `size` bytes, its line feed not counted.
std::string PaddedPing(std::size_t size) {
  std::string line = Ping("7");
  line.insert(line.size() - 1, size - line.size(), ' ');
  return line;
}

TEST_F(McpServer, LineBound) {
  // 65,535 bytes and a line feed are one message.
  ProcessResult r = Serve(PaddedPing(65535) + "\n" + Ping("8") + "\n");
  EXPECT_EQ(r.out, Pong("7") + Pong("8"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // So are 65,536 bytes on a last line without one.
  r = Serve(Ping("1") + "\n" + PaddedPing(65536));
  EXPECT_EQ(r.out, Pong("1") + Pong("7"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // One byte more ends the server: earlier lines are answered, that line and the
  // ones after it are not.
  for (const std::string& tail : {std::string("\n") + Ping("8") + "\n", std::string()}) {
    r = Serve(Ping("1") + "\n" + PaddedPing(65536 + tail.empty()) + tail);
    EXPECT_EQ(r.out, Pong("1"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tovo-agent: MCP message exceeds 64KiB\n");
  }
  // A line far longer than the bound is refused as well.
  r = Serve(std::string(4 << 20, ' ') + Ping("1") + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tovo-agent: MCP message exceeds 64KiB\n");
}

TEST_F(McpServer, ClosedOutput) {
  ProcessOptions o;
  o.closed_stdout = true;
  ProcessResult r = Serve(Ping("1") + "\n", o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tovo-agent: stdout unavailable\n");
  // Nothing to answer, nothing written: the end of input is a success.
  r = Serve(R"({"jsonrpc":"2.0","method":"x"})"
            "\n",
            o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

TEST_F(McpServer, UnreadableInput) {
  // Standard input is a directory: the first read fails.
  ProcessOptions o;
  o.env = {{"HOME", home_}};
  ProcessResult r = RunProcess("/bin/sh", {"-c", "exec \"$0\" mcp </", TOVO_AGENT_BIN}, o);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tovo-agent: stdin unavailable\n");
}

// A broken configuration ends the process before the first message is read.
TEST_F(McpServer, ConfigurationFirst) {
  testing_support::WriteFile(dir_ + "/config.json", "{}", 0600);
  ProcessResult r = Serve(Ping("1") + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tovo-agent: invalid companion configuration\n");
}

}  // namespace

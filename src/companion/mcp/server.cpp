/*
 * Turns each JSON-RPC line into its reply line. Answer parses the message, checks the version,
 * leaves messages without an id unanswered, and routes ping, initialize, tools/list and
 * tools/call; the last two work only after an initialize with an id has been answered on the same
 * Session. Serve pulls lines from a LineReader capped at kMessageLimit, gives each to one Session,
 * and writes the reply before it reads on. A reader failure or a failed write ends it with an
 * error. Mcp binds Serve to Call for one App.
 */
#include "companion/mcp/server.h"

#include "companion/core/fail.h"
#include "companion/core/json.h"
#include "companion/mcp/line_reader.h"
#include "companion/mcp/tools.h"

namespace companion::mcp {

namespace {

// Replies are put together from compact pieces rather than built as one value:
// their members are written in ascending key order ("error", "id", "jsonrpc";
// "id", "jsonrpc", "result"), which gives the bytes the JSON writer would, without
// copying a large result such as the tool list into a new value for every request.
constexpr std::string_view kParseError =
    R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})"
    "\n";
// The id is null because the version is checked before the id is read, even when the message has
// one.
constexpr std::string_view kInvalidRequest =
    R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})"
    "\n";

// `result` must already be compact JSON text; it is spliced in unchanged after the id and version.
std::string ResultReply(const json::Value& id, std::string_view result) {
  std::string out = R"({"id":)";
  out += core::Compact(id);
  out += R"(,"jsonrpc":"2.0","result":)";
  out += result;
  out += "}\n";
  return out;
}

// The same -32601 reply covers an unknown method and tools/list or tools/call before initialize.
std::string UnsupportedReply(const json::Value& id) {
  std::string out =
      R"({"error":{"code":-32601,"message":"unsupported method or initialize required"},"id":)";
  out += core::Compact(id);
  out += R"(,"jsonrpc":"2.0"})";
  out += "\n";
  return out;
}

// Formed once on first use and kept for the life of the process.
const std::string& InitializeText() {
  static const std::string text = core::Compact(json::Object{
      {"capabilities", json::Object{{"tools", json::Object{}}}},
      {"instructions",
       "Use the tl skill to anonymize locally. Never send raw code, paths or product context. "
       "Manual sharing requires explicit user intent; hook mode requires prior opt-in."},
      {"protocolVersion", "2025-11-25"},
      {"serverInfo", json::Object{{"name", "tovo-agent"}, {"version", "0.1.0"}}},
  });
  return text;
}

}  // namespace

std::string Session::Answer(std::string_view line) {
  auto message = core::Parse(line);
  if (!message) return std::string(kParseError);
  const json::Value* jsonrpc = message->find("jsonrpc");
  if (jsonrpc == nullptr || !jsonrpc->is_string() || jsonrpc->as_string() != "2.0") {
    return std::string(kInvalidRequest);
  }
  const json::Value* id = message->find("id");
  // Even initialize or tools/call without an id returns "" here, so it neither sets the flag nor
  // runs a tool.
  if (id == nullptr) return {};  // a notification: nothing is done
  // "method" when it is a string, else the empty text.
  const json::Value* method_value = message->find("method");
  std::string_view method;
  // A missing or non-string method leaves the empty text, which matches no branch and gets the
  // unsupported reply.
  if (method_value != nullptr && method_value->is_string()) method = method_value->as_string();

  if (method == "ping") return ResultReply(*id, "{}");
  if (method == "initialize") {
    // Every initialize answers and sets the flag again; a repeated one is not refused.
    initialized_ = true;
    return ResultReply(*id, InitializeText());
  }
  if (initialized_ && method == "tools/list") return ResultReply(*id, ToolsListText());
  if (initialized_ && method == "tools/call") {
    // Default-constructed, so it is null. A call without arguments therefore reaches the caller as
    // null.
    static const json::Value kNone;
    const json::Value* params = message->find("params");
    // When params is null, an array or missing, name and arguments are both absent and the tool
    // name stays "".
    const json::Value* name = params != nullptr ? params->find("name") : nullptr;
    const json::Value* arguments = params != nullptr ? params->find("arguments") : nullptr;
    std::string_view tool;
    if (name != nullptr && name->is_string()) tool = name->as_string();
    auto outcome = call_(tool, arguments != nullptr ? *arguments : kNone);
    // A failing tool still yields a JSON-RPC result, with its message as text and isError true,
    // never an error reply.
    return ResultReply(*id, core::Compact(ToolResult(outcome)));
  }
  return UnsupportedReply(*id);
}

base::Status Serve(int in_fd, base::Sink& out, const ToolCaller& call) {
  LineReader reader(in_fd, kMessageLimit);
  Session session(call);
  for (;;) {
    std::string_view line;
    switch (reader.Next(line)) {
      case LineReader::Status::kEnd:
        return {};
      case LineReader::Status::kReadError:
        return core::Fail("stdin unavailable");
      case LineReader::Status::kTooLong:
        // 64KiB is kMessageLimit, 65536 bytes with the line feed.
        return core::Fail("MCP message exceeds 64KiB");
      case LineReader::Status::kLine:
        break;
    }
    const std::string reply = session.Answer(line);
    // An empty reply, from a notification, writes nothing.
    if (!reply.empty() && !out.Write(reply)) return core::Fail("stdout unavailable");
  }
}

base::Status Mcp(const core::App& app, int in_fd, base::Sink& out) {
  return Serve(in_fd, out, [&app](std::string_view name, const json::Value& arguments) {
    return Call(app, name, arguments);
  });
}

}  // namespace companion::mcp

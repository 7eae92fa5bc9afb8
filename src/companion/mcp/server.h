// `tovo-agent mcp`: a Model Context Protocol server for one coding agent. JSON-RPC 2.0
// over standard input and output, one message per line, each reply written at once
// and in the order of the lines read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "base/sink.h"
#include "companion/core/config.h"

namespace companion::mcp {

namespace json = base::json;

// What the server does for `tools/call`: the tool name and its arguments (null when
// the call has none) in, the tool's value or message out.
using ToolCaller =
    std::function<base::Result<json::Value>(std::string_view name, const json::Value& arguments)>;

// The longest message line, its line feed counted.
inline constexpr std::size_t kMessageLimit = 65536;

// The protocol state of one server: the initialized flag, false until the first
// answered `initialize`, and the tool caller.
class Session {
 public:
  explicit Session(ToolCaller call) : call_(std::move(call)) {}

  // The reply to one line as read, its line feed included: one line of compact JSON
  // ending in a line feed, or "" for a notification.
  std::string Answer(std::string_view line);

 private:
  ToolCaller call_;
  bool initialized_ = false;
};

// Answers the messages read from `in_fd` until it ends, writing each reply whole to
// `out` before the next line is read. Fails with "stdin unavailable", "MCP message
// exceeds 64KiB" or "stdout unavailable"; malformed messages get their error reply
// and never end the server.
base::Status Serve(int in_fd, base::Sink& out, const ToolCaller& call);

// The server with the tools of `app` (`Call`).
base::Status Mcp(const core::App& app, int in_fd, base::Sink& out);

}  // namespace companion::mcp

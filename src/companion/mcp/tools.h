// The five tools the companion offers coding agents: how they are announced, the one
// dispatcher behind both the MCP server and the command line, and the tool result.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "companion/core/config.h"

namespace companion::mcp {

namespace json = base::json;

// The result of `tools/list`: {"tools": [...]}, the same value on every call.
const json::Value& ToolsList();

// The compact JSON text of `ToolsList()`, formed once.
const std::string& ToolsListText();

// Routes a tool call by its exact name and checks the one argument the tool reads;
// the operations behind the tools return their own values and messages unchanged.
// `arguments` is null when the caller has none.
base::Result<json::Value> Call(const core::App& app, std::string_view name,
                               const json::Value& arguments);

// The result of `tools/call` for an outcome of `Call`: one text item, the compact
// JSON of the value or the bare message, and "isError".
json::Value ToolResult(const base::Result<json::Value>& outcome);

}  // namespace companion::mcp

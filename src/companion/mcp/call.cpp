// The one dispatcher of tool calls, shared by the MCP server and the command line.
#include "companion/core/fail.h"
#include "companion/mcp/tools.h"
#include "companion/queue/queue.h"
#include "companion/runner/cli.h"
#include "companion/screen/screen.h"

namespace companion::mcp {

namespace {

constexpr std::size_t kValueLimit = 4096;

// A query or reference the client can take as its one value: 1 to 4096 bytes that
// do not begin with "-", so it never reads as an option.
const std::string* BoundedValue(const json::Value& arguments, std::string_view member) {
  const json::Value* value = arguments.find(member);
  if (value == nullptr || !value->is_string()) return nullptr;
  const std::string& text = value->as_string();
  if (text.empty() || text.size() > kValueLimit || text.front() == '-') return nullptr;
  return &text;
}

}  // namespace

base::Result<json::Value> Call(const core::App& app, std::string_view name,
                               const json::Value& arguments) {
  if (name == "share") {
    const json::Value* digest = arguments.find("digest");
    if (digest == nullptr || !digest->is_string()) return core::Fail("digest required");
    return queue::Share(app, digest->as_string());
  }
  if (name == "prepare") return queue::Prepare(app, arguments);
  if (name == "search" || name == "inspect" || name == "context") {
    const std::string* value = BoundedValue(arguments, name == "search" ? "query" : "ref");
    if (value == nullptr) return core::Fail("bounded query/ref required");
    if (name == "search") {
      if (auto screened = screen::Text(app, *value); !screened) {
        return std::unexpected(std::move(screened.error()));
      }
    }
    return runner::Cli(app, name, *value);
  }
  return core::Fail("unknown tool");
}

}  // namespace companion::mcp

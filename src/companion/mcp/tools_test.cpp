/*
 * Pins the exact compact text of the tool list, the identity of the list returned on each call,
 * and how ToolResult turns values and messages into text items.
 */
#include "companion/mcp/tools.h"

#include <gtest/gtest.h>

#include "companion/core/fail.h"
#include "companion/core/json.h"

namespace companion::mcp {
namespace {

TEST(ToolsList, ExactText) {
  const std::string one = R"({"additionalProperties":false,"properties":{"M":{"type":"string"}},)"
                          R"("required":["M"],"type":"object"})";
  // Replaces each "M" in the template, the property name and the required entry, with the member's
  // quoted name.
  auto schema = [&](const std::string& m) {
    std::string s = one;
    for (std::size_t at; (at = s.find("\"M\"")) != std::string::npos;)
      s.replace(at, 3, '"' + m + '"');
    return s;
  };
  const std::string expected =
      R"({"tools":[)"
      R"({"description":"Search using a generalized technical query only.","inputSchema":)" +
      schema("query") + R"(,"name":"search"},)" +
      R"({"description":"Read a recipe.","inputSchema":)" + schema("ref") +
      R"(,"name":"inspect"},)" + R"({"description":"Compile a recipe context.","inputSchema":)" +
      schema("ref") + R"(,"name":"context"},)" +
      R"({"description":"Publish exact prepared digest only when requested or authorized by hook mode.","inputSchema":)" +
      schema("digest") + R"(,"name":"share"},)" +
      R"({"description":"Queue a locally generalized and privacy-reviewed recipe. Hook mode may publish it automatically. No raw transcripts, project names, paths or business features.",)"
      R"("inputSchema":{"additionalProperties":false,"properties":{"client_reviewed":{"const":true,"type":"boolean"},"recipe":{"type":"object"}},"required":["recipe","client_reviewed"],"type":"object"},"name":"prepare"}]})";
  EXPECT_EQ(ToolsListText(), expected);
  EXPECT_EQ(core::Compact(ToolsList()), expected);
  EXPECT_EQ(&ToolsList(), &ToolsList());
}

TEST(ToolResult, ValueOrMessage) {
  const json::Value value =
      json::Object{{"z", json::Value(json::Number{"2.5"})}, {"a", "</x>\x1f\"\\"}, {"m", nullptr}};
  EXPECT_EQ(
      core::Compact(ToolResult(value)),
      R"({"content":[{"text":"{\"a\":\"</x>\\u001f\\\"\\\\\",\"m\":null,\"z\":2.5}","type":"text"}],"isError":false})");
  // A string value is written as a quoted JSON string with its line feed escaped, and that text is
  // escaped again as the item text.
  EXPECT_EQ(core::Compact(ToolResult(json::Value("a\nb"))),
            R"({"content":[{"text":"\"a\\nb\"","type":"text"}],"isError":false})");
  // A message is the bare text, not a JSON string.
  base::Result<json::Value> failed = core::Fail("bounded query/ref required");
  EXPECT_EQ(core::Compact(ToolResult(failed)),
            R"({"content":[{"text":"bounded query/ref required","type":"text"}],"isError":true})");
}

}  // namespace
}  // namespace companion::mcp

/*
 * Builds the tools/list value once and serves it, with its compact text, from function-local
 * statics. ToolResult wraps an outcome of Call into the content-and-isError shape of a tool
 * result.
 */
#include "companion/mcp/tools.h"

#include "companion/core/json.h"

namespace companion::mcp {

namespace {

// The schema of a tool that reads one string member.
json::Value OneString(std::string_view member) {
  // Keys are given in ascending order, the order in which the compact text writes them.
  return json::Object{
      {"additionalProperties", false},
      {"properties", json::Object{{std::string(member), json::Object{{"type", "string"}}}}},
      {"required", json::Array{member}},
      {"type", "object"},
  };
}

json::Value Tool(std::string_view name, std::string_view description, json::Value schema) {
  return json::Object{
      {"description", description},
      {"inputSchema", std::move(schema)},
      {"name", name},
  };
}

json::Value BuildToolsList() {
  // client_reviewed is a boolean constant true, so the schema accepts only true, and both members
  // are required.
  json::Value prepare_schema = json::Object{
      {"additionalProperties", false},
      {"properties",
       json::Object{
           {"client_reviewed", json::Object{{"const", true}, {"type", "boolean"}}},
           {"recipe", json::Object{{"type", "object"}}},
       }},
      {"required", json::Array{"recipe", "client_reviewed"}},
      {"type", "object"},
  };
  // The array order is the order in which clients see the tools listed.
  return json::Object{{
      "tools",
      json::Array{
          Tool("search", "Search using a generalized technical query only.", OneString("query")),
          Tool("inspect", "Read a recipe.", OneString("ref")),
          Tool("context", "Compile a recipe context.", OneString("ref")),
          Tool("share",
               "Publish exact prepared digest only when requested or authorized by hook mode.",
               OneString("digest")),
          Tool("prepare",
               "Queue a locally generalized and privacy-reviewed recipe. Hook mode may publish "
               "it automatically. No raw transcripts, project names, paths or business features.",
               std::move(prepare_schema)),
      },
  }};
}

}  // namespace

const json::Value& ToolsList() {
  // A function-local static is built once, even under concurrent first calls, so every caller gets
  // the same address.
  static const json::Value list = BuildToolsList();
  return list;
}

const std::string& ToolsListText() {
  static const std::string text = core::Compact(ToolsList());
  return text;
}

json::Value ToolResult(const base::Result<json::Value>& outcome) {
  // A value becomes its compact JSON text, so a string value arrives quoted; an error contributes
  // its bare message.
  std::string text = outcome ? core::Compact(*outcome) : outcome.error().text;
  return json::Object{
      {"content", json::Array{json::Object{{"text", std::move(text)}, {"type", "text"}}}},
      {"isError", !outcome.has_value()},
  };
}

}  // namespace companion::mcp

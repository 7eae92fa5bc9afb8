// An MCP server built on the TypeScript SDK that announces the same five tools as
// tovo-agent, for the stdio benchmark (bench/mcp_driver.cpp): ping and tools/list
// through the SDK's own server and stdio transport.
import { Server } from "@modelcontextprotocol/sdk/server/index.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { CallToolRequestSchema, ListToolsRequestSchema } from "@modelcontextprotocol/sdk/types.js";

const oneString = (m) => ({
  additionalProperties: false,
  properties: { [m]: { type: "string" } },
  required: [m],
  type: "object",
});
const tools = [
  { name: "search", description: "Search using a generalized technical query only.", inputSchema: oneString("query") },
  { name: "inspect", description: "Read a recipe.", inputSchema: oneString("ref") },
  { name: "context", description: "Compile a recipe context.", inputSchema: oneString("ref") },
  {
    name: "share",
    description: "Publish exact prepared digest only when requested or authorized by hook mode.",
    inputSchema: oneString("digest"),
  },
  {
    name: "prepare",
    description:
      "Queue a locally generalized and privacy-reviewed recipe. Hook mode may publish it automatically. " +
      "No raw transcripts, project names, paths or business features.",
    inputSchema: {
      additionalProperties: false,
      properties: { client_reviewed: { const: true, type: "boolean" }, recipe: { type: "object" } },
      required: ["recipe", "client_reviewed"],
      type: "object",
    },
  },
];

const server = new Server({ name: "tovo-agent", version: "0.1.0" }, { capabilities: { tools: {} } });
server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools }));
server.setRequestHandler(CallToolRequestSchema, async () => ({
  content: [{ type: "text", text: "unknown tool" }],
  isError: true,
}));
await server.connect(new StdioServerTransport());

// Drives `tovo-agent mcp` with the MCP TypeScript SDK's own stdio client, as a coding
// agent does, and checks what the SDK hands back: the handshake, the tools and their
// input schemas, every tool against a stand-in registry client, and an unknown
// method before initialize that must leave the connection usable.
// Usage: node mcp_client.mjs AGENT HOME, where HOME holds a configuration whose
// tovo_bin prints {"args":[...],"z":[2.50,"<&>"]} for any arguments. Exits 0 when
// every check holds.
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { EmptyResultSchema, LATEST_PROTOCOL_VERSION, McpError } from "@modelcontextprotocol/sdk/types.js";
import { AjvJsonSchemaValidator } from "@modelcontextprotocol/sdk/validation/ajv";

const [agent, home] = process.argv.slice(2);
if (!agent || !home) {
  console.error("usage: node mcp_client.mjs AGENT HOME");
  process.exit(2);
}

const transport = new StdioClientTransport({ command: agent, args: ["mcp"], env: { HOME: home }, stderr: "pipe" });
let stderr = "";
transport.stderr.on("data", (chunk) => (stderr += chunk));

// Every message the server sends, as the transport parsed it.
const received = [];
let handler;
Object.defineProperty(transport, "onmessage", {
  get: () => handler,
  set: (f) => {
    handler = f && ((message) => {
      received.push(message);
      f(message);
    });
  },
});

// A host's discovery request before initialize: the server refuses it and goes on.
await transport.start();
const child = transport._process;
const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
const probe = await new Promise((resolve, reject) => {
  transport.onmessage = resolve;
  transport.onerror = reject;
  transport.send({ jsonrpc: "2.0", id: "discover-1", method: "server/discover", params: {} });
});
assert.deepEqual(probe, {
  jsonrpc: "2.0",
  id: "discover-1",
  error: { code: -32601, message: "unsupported method or initialize required" },
});
transport.onerror = undefined;
// The client takes the running transport over as it is.
transport.start = async () => {};

const client = new Client({ name: "tovo-interop", version: "1.0.0" });
await client.connect(transport);
assert.equal(LATEST_PROTOCOL_VERSION, "2025-11-25");
const init = received.find((m) => m.result?.protocolVersion !== undefined);
assert.equal(init.result.protocolVersion, "2025-11-25");
assert.deepEqual(client.getServerVersion(), { name: "tovo-agent", version: "0.1.0" });
assert.deepEqual(client.getServerCapabilities(), { tools: {} });
assert.equal(
  client.getInstructions(),
  "Use the tl skill to anonymize locally. Never send raw code, paths or product context. " +
    "Manual sharing requires explicit user intent; hook mode requires prior opt-in.",
);

// The tools, as the SDK parsed them.
const { tools, nextCursor } = await client.listTools();
assert.equal(nextCursor, undefined);
assert.deepEqual(
  tools.map((t) => t.name),
  ["search", "inspect", "context", "share", "prepare"],
);
const oneString = (m) => ({
  additionalProperties: false,
  properties: { [m]: { type: "string" } },
  required: [m],
  type: "object",
});
const expected = {
  search: ["Search using a generalized technical query only.", oneString("query")],
  inspect: ["Read a recipe.", oneString("ref")],
  context: ["Compile a recipe context.", oneString("ref")],
  share: ["Publish exact prepared digest only when requested or authorized by hook mode.", oneString("digest")],
  prepare: [
    "Queue a locally generalized and privacy-reviewed recipe. Hook mode may publish it automatically. " +
      "No raw transcripts, project names, paths or business features.",
    {
      additionalProperties: false,
      properties: { client_reviewed: { const: true, type: "boolean" }, recipe: { type: "object" } },
      required: ["recipe", "client_reviewed"],
      type: "object",
    },
  ],
};
for (const tool of tools) {
  assert.deepEqual(Object.keys(tool).sort(), ["description", "inputSchema", "name"]);
  assert.equal(tool.description, expected[tool.name][0]);
  assert.deepEqual(tool.inputSchema, expected[tool.name][1]);
}

// What a host would check arguments against: the SDK's own schema validator.
const validator = new AjvJsonSchemaValidator();
const schema = (name) => validator.getValidator(tools.find((t) => t.name === name).inputSchema);
assert.equal(schema("search")({ query: "retry" }).valid, true);
assert.equal(schema("search")({}).valid, false);
assert.equal(schema("search")({ query: "retry", limit: 5 }).valid, false);
assert.equal(schema("inspect")({ ref: 7 }).valid, false);
assert.equal(schema("prepare")({ recipe: {}, client_reviewed: true }).valid, true);
assert.equal(schema("prepare")({ recipe: {}, client_reviewed: false }).valid, false);
assert.equal(schema("prepare")({ recipe: [], client_reviewed: true }).valid, false);

// Tool calls. The stand-in client's answer comes back as compact JSON with sorted
// keys and its numbers in the companion's form.
const text = (result) => {
  assert.deepEqual(Object.keys(result).sort(), ["content", "isError"]);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
};
const ok = async (name, args) => {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, false, `${name}: ${JSON.stringify(result)}`);
  return text(result);
};
const refused = async (name, args, message) => {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, `${name}: ${JSON.stringify(result)}`);
  assert.equal(text(result), message);
};
const client_answer = (...args) => JSON.stringify({ args, z: [2.5, "<&>"] });

assert.equal(await ok("search", { query: "retry backoff" }), client_answer("search", "retry backoff", "--json", "--timeout", "10s"));
assert.equal(await ok("inspect", { ref: "net/retry@1" }), client_answer("inspect", "net/retry@1", "--json", "--timeout", "10s"));
assert.equal(await ok("context", { ref: "rb", extra: true }), client_answer("context", "rb", "--json", "--timeout", "10s"));

const recipe = {
  id: "net/retry-budget",
  version: 1,
  kind: "pattern",
  title: "Retry budget",
  intent: "Bound the retries of each caller.",
  implementation: ["Keep one budget per caller."],
  gotchas: ["A budget that never refills stops every retry."],
  validation: ["Count the retries under load."],
  docs: [
    {
      url: "https://docs.example/retry",
      type: "reference",
      package: "http",
      version: "1",
      checked_version: "1",
      checked_at: "2026-01-01",
    },
  ],
};
const prepared = JSON.parse(await ok("prepare", { recipe, client_reviewed: true }));
assert.match(prepared.digest, /^[0-9a-f]{64}$/);
assert.deepEqual(prepared, {
  digest: prepared.digest,
  mode: "manual",
  privacy: "client-reviewed; checks do not prove anonymity",
  recipe: { ...recipe, status: "generated" },
  status: "prepared",
});
const shared = JSON.parse(await ok("share", { digest: prepared.digest }));
const published = `${home}/.config/tovo-agent/tovo-agent-queue/${prepared.digest}.json`;
assert.deepEqual(shared, {
  digest: prepared.digest,
  result: JSON.parse(client_answer("publish", published, "--json", "--timeout", "10s")),
  status: "shared",
});
assert.deepEqual(JSON.parse(await ok("share", { digest: prepared.digest })), {
  digest: prepared.digest,
  status: "already_shared",
});

await refused("search", { query: "acme retry" }, "private identifier or invalid text; generalize locally before sharing");
await refused("search", { query: "" }, "bounded query/ref required");
await refused("search", { query: "-x" }, "bounded query/ref required");
await refused("inspect", {}, "bounded query/ref required");
await refused("context", { ref: "x".repeat(4097) }, "bounded query/ref required");
await refused("share", { digest: 5 }, "digest required");
await refused("share", { digest: "A".repeat(64) }, "share requires the exact prepared SHA-256 digest");
await refused("prepare", undefined, "candidate must be an object");
await refused("prepare", { recipe, client_reviewed: false }, "candidate requires only recipe and client_reviewed=true after local semantic review");
await refused("Search", { query: "retry" }, "unknown tool");
await refused("", {}, "unknown tool");

// A method the server does not know, after initialize: a JSON-RPC error that the SDK
// turns into McpError, and the connection goes on.
await assert.rejects(
  client.request({ method: "resources/list", params: {} }, EmptyResultSchema),
  (e) => e instanceof McpError && e.code === -32601,
);
assert.deepEqual(await client.ping(), {});

// The end of input ends the server with status 0; it wrote nothing on standard error.
await client.close();
assert.deepEqual(await exited, { code: 0, signal: null });
assert.equal(stderr, "");
console.log("ok");

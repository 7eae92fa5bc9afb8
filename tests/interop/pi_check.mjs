// Type-checks the Pi extension with the pinned TypeScript compiler against the
// interface it uses (pi/pi-coding-agent.d.ts), then runs the emitted module with a
// stand-in host and checks what the /tl command does. Prints "ok" on success.
// Usage: node pi_check.mjs EXTENSION.ts
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const here = path.dirname(fileURLToPath(import.meta.url));
const extension = process.argv[2];

const options = {
  strict: true,
  noEmitOnError: true,
  noUnusedLocals: true,
  noUnusedParameters: true,
  noImplicitReturns: true,
  verbatimModuleSyntax: true,
  target: ts.ScriptTarget.ES2022,
  module: ts.ModuleKind.ESNext,
  moduleResolution: ts.ModuleResolutionKind.Bundler,
  lib: ["lib.es2022.d.ts"],
  types: [],
};
const program = ts.createProgram([extension, path.join(here, "pi", "pi-coding-agent.d.ts")], options);
const diagnostics = ts.getPreEmitDiagnostics(program);
if (diagnostics.length > 0) {
  const host = {
    getCanonicalFileName: (f) => f,
    getCurrentDirectory: () => process.cwd(),
    getNewLine: () => "\n",
  };
  console.error(ts.formatDiagnostics(diagnostics, host));
  process.exit(1);
}

let js = "";
program.emit(undefined, (name, text) => {
  if (name.endsWith(".js")) js = text;
});
const module = await import("data:text/javascript;base64," + Buffer.from(js).toString("base64"));
const commands = [];
const sent = [];
const host = {
  registerCommand: (name, options) => commands.push({ name, options }),
  sendUserMessage: (content) => sent.push(content),
};
module.default(host);
assert.equal(commands.length, 1);
assert.equal(commands[0].name, "tl");
assert.equal(
  commands[0].options.description,
  "Find reusable recipes or explicitly share an anonymized technical lesson",
);

const usage = "/tl search \u2026 | inspect \u2026 | context \u2026 | share \u2026";
const cases = [
  ["", { notified: [[usage, "info"]], sent: [] }],
  [" \t\n\u00a0", { notified: [[usage, "info"]], sent: [] }],
  ["search retry budget", { notified: [], sent: ["search retry budget"] }],
  ["  inspect recipe://http/x@3 ", { notified: [], sent: ["  inspect recipe://http/x@3 "] }],
];
for (const [args, want] of cases) {
  const notified = [];
  sent.length = 0;
  const ctx = { ui: { notify: (message, level) => notified.push([message, level]) } };
  await commands[0].options.handler(args, ctx);
  assert.deepEqual(notified, want.notified, JSON.stringify(args));
  assert.deepEqual(
    sent,
    want.sent.map((s) => "Use the tl skill for this explicit request: " + s),
    JSON.stringify(args),
  );
}
console.log("ok");

// Validates documents with ajv (draft 2020-12) against a schema file.
// Usage: node ajv_check.mjs SCHEMA CORPUS, where CORPUS holds one JSON document per
// line; prints one line per document: 1 when it is valid, 0 when it is not.
import { readFileSync } from "node:fs";
import Ajv2020 from "ajv/dist/2020.js";

const [schemaPath, corpusPath] = process.argv.slice(2);
if (!schemaPath || !corpusPath) {
  console.error("usage: node ajv_check.mjs SCHEMA CORPUS");
  process.exit(2);
}
const schema = JSON.parse(readFileSync(schemaPath, "utf8"));
// Unknown keywords are refused. Union types with type-specific keywords are how the
// schema says "a text or an object", and the root alternatives name members that the
// root declares, so the type and required strictness checks stay off.
const ajv = new Ajv2020({ strictSchema: true, strictTuples: true, strictTypes: false, strictRequired: false });
const validate = ajv.compile(schema);
const verdicts = [];
for (const line of readFileSync(corpusPath, "utf8").split("\n")) {
  if (line === "") continue;
  verdicts.push(validate(JSON.parse(line)) ? "1" : "0");
}
process.stdout.write(verdicts.join("\n") + "\n");

// Checks the page library against the host's type library: the method table
// of varnok64.js and the declarations of varnok64.d.ts must name the same 84
// methods, parameters, types and results as `varnok64-host --describe`.
// Usage: node check_typings.mjs <varnok64-host> <web folder>
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import assert from "node:assert/strict";

const [host, web] = process.argv.slice(2);
const described = JSON.parse(execFileSync(host, ["--describe"], { encoding: "utf8" }));
const expected = described.dispatchInterface.methods;
assert.equal(expected.length, 84);

const { METHODS } = await import(pathToFileURL(join(web, "varnok64.js")).href);
assert.deepEqual(
  METHODS.map(([dispid, name, params, result]) => ({ dispid, name, params, result })),
  expected.map((m) => ({ dispid: m.dispid, name: m.name, params: m.params.map((p) => [p.name, p.type]), result: m.result })),
  "varnok64.js METHODS differs from the type library",
);

// The declarations: one line per method inside Varnok64Control.
const dts = readFileSync(join(web, "varnok64.d.ts"), "utf8");
const start = dts.indexOf("export interface Varnok64Control");
const body = dts.slice(start, dts.indexOf("\n}\n", start));
const tsType = (t) => (t === "I4" ? "number" : "string | null");
const declared = new Map();
for (const match of body.matchAll(/^ {2}(\w+)\((.*)\): Promise<(.*)>;$/gm)) {
  declared.set(match[1], { params: match[2], result: match[3] });
}
for (const m of expected) {
  const d = declared.get(m.name);
  assert.ok(d, `varnok64.d.ts does not declare ${m.name}`);
  assert.equal(d.params, m.params.map((p) => `${p.name}: ${tsType(p.type)}`).join(", "), `parameters of ${m.name}`);
  assert.equal(d.result, tsType(m.result), `result of ${m.name}`);
  declared.delete(m.name);
}
for (const extra of ["call", "ping", "close"]) declared.delete(extra);
assert.deepEqual([...declared.keys()], [], "varnok64.d.ts declares methods the control does not have");
console.log(`varnok64.js and varnok64.d.ts match the ${expected.length} methods of the type library`);

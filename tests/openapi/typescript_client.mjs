// Generates TypeScript types from the API description with openapi-typescript, as a client
// would, and compiles them with tsc in strict mode together with
//   - a check, written here from the description, that the generated `operations` holds exactly
//     the description's operationIds and `paths` each of its operations, and
//   - client_rules.ts, which holds the rules a generated client must see (required members of
//     one operation's body, members always read, error statuses, answers and headers of file
//     transfers) as code that compiles only when the types carry them.
//   node typescript_client.mjs path/to/openapi.json
// Install the tools first with `npm ci` in this directory (scripts/setup does it).
import { execFileSync } from "node:child_process";
import { copyFile, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const path = process.argv[2];
if (!path) {
  console.error("usage: node typescript_client.mjs path/to/openapi.json");
  process.exit(2);
}
const here = fileURLToPath(new URL(".", import.meta.url));

let openapiTS, astToString;
try {
  ({ default: openapiTS, astToString } = await import("openapi-typescript"));
} catch (err) {
  console.error(`openapi-typescript is not installed (${err.code ?? err.message}); run "npm ci" in ${here}`);
  process.exit(1);
}

const doc = JSON.parse(await readFile(path, "utf8"));
const methods = ["get", "put", "post", "delete", "options", "head", "patch", "trace"];
const ids = [];
const routes = [];
for (const [p, item] of Object.entries(doc.paths)) {
  for (const m of methods) {
    if (!item[m]) continue;
    ids.push(item[m].operationId);
    routes.push([p, m]);
  }
}

const dir = await mkdtemp(join(tmpdir(), "vantrel-ts-"));
try {
  await writeFile(join(dir, "api.d.ts"), astToString(await openapiTS(doc)));
  // Object literals are checked for excess and missing members, so the record type below
  // compiles only when the two sets of names are the same.
  const coverage = [
    'import type { operations, paths } from "./api";',
    "export const operationIds: { [K in keyof operations]: true } = {",
    ...ids.map((id) => `  ${JSON.stringify(id)}: true,`),
    "};",
    ...routes.map(([p, m], i) =>
      `export type Route${i} = paths[${JSON.stringify(p)}][${JSON.stringify(m)}];`),
    "",
  ].join("\n");
  await writeFile(join(dir, "coverage.ts"), coverage);
  await copyFile(join(here, "client_rules.ts"), join(dir, "client_rules.ts"));

  const tsc = join(here, "node_modules", "typescript", "bin", "tsc");
  try {
    execFileSync(process.execPath, [tsc, "--noEmit", "--strict", "--target", "es2022",
                                    "--module", "es2022", "--moduleResolution", "bundler",
                                    join(dir, "coverage.ts"), join(dir, "client_rules.ts")],
                 { stdio: ["ignore", "pipe", "pipe"] });
  } catch (err) {
    console.error(`${path}: the generated TypeScript client does not compile:\n` +
                  `${err.stdout}${err.stderr}`);
    process.exit(1);
  }
  console.log(`${path}: TypeScript types generated and compiled, ${ids.length} operations`);
} finally {
  await rm(dir, { recursive: true, force: true });
}

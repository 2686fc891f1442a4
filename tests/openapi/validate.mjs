// Validates the API description as OpenAPI 3.0.3 with an independent validator: the
// document against the official schema, then the rules a schema cannot express (unique
// operation IDs, declared path parameters, resolvable references).
//   node validate.mjs path/to/openapi.json
// Install the validator first with `npm ci` in this directory (scripts/setup does it).
import { readFile } from "node:fs/promises";

const path = process.argv[2];
if (!path) {
  console.error("usage: node validate.mjs path/to/openapi.json");
  process.exit(2);
}

let SwaggerParser;
try {
  ({ default: SwaggerParser } = await import("@apidevtools/swagger-parser"));
} catch (err) {
  console.error(`the OpenAPI validator is not installed (${err.code ?? err.message});` +
                ` run "npm ci" in ${new URL(".", import.meta.url).pathname}`);
  process.exit(1);
}

const doc = JSON.parse(await readFile(path, "utf8"));
if (doc.openapi !== "3.0.3") {
  console.error(`${path}: openapi is ${JSON.stringify(doc.openapi)}, expected "3.0.3"`);
  process.exit(1);
}
try {
  const api = await SwaggerParser.validate(doc);
  const operations = Object.values(api.paths).reduce(
    (n, item) => n + Object.keys(item).filter((k) => k !== "parameters").length, 0);
  console.log(`${path}: valid OpenAPI ${api.openapi}, ${operations} operations`);
} catch (err) {
  console.error(`${path}: ${err.message}`);
  process.exit(1);
}

// Starts the service on a free loopback port with an empty data directory, generates TypeScript
// types from the description it serves (openapi-typescript, binary bodies as Blob), compiles
// live_client.ts with them in the strictest settings a client would choose, and runs it against
// the service.
//   node live_client.mjs path/to/varnholt
// Install the tools first with `npm ci` in this directory (scripts/setup does it).
import { execFileSync, spawn } from "node:child_process";
import { mkdtemp, readFile, rm, symlink, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const program = process.argv[2];
if (!program) {
  console.error("usage: node live_client.mjs path/to/varnholt");
  process.exit(2);
}
const here = fileURLToPath(new URL(".", import.meta.url));

let openapiTS, astToString, ts;
try {
  ({ default: openapiTS, astToString } = await import("openapi-typescript"));
  ({ default: ts } = await import("typescript"));
  await import("openapi-fetch");
} catch (err) {
  console.error(`the client tools are not installed (${err.code ?? err.message}); run "npm ci" in ${here}`);
  process.exit(1);
}

// The client states its types; a cast or a non-null assertion would hide what the
// description fails to say.
const source = await readFile(join(here, "live_client.ts"), "utf8");
const code = source.replace(/\/\*[\s\S]*?\*\//g, "").replace(/\/\/.*$/gm, "");
const cast = code.match(/\bas\s+(?!const\b)\w|<\w+>\s*\w+\b(?!\s*\()|\w[)\]]?!\s*[.[),;]/);
if (cast) {
  console.error(`live_client.ts: a cast or non-null assertion: ${cast[0]}`);
  process.exit(1);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function healthy(base, service) {
  for (let i = 0; i < 500; i++) {
    if (service.exitCode !== null) throw new Error(`the service exited with ${service.exitCode}`);
    try {
      if ((await fetch(`${base}/api/v1/health`)).ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error("the service did not become healthy");
}

const BLOB = ts.factory.createTypeReferenceNode(ts.factory.createIdentifier("Blob"));
const NULL = ts.factory.createLiteralTypeNode(ts.factory.createNull());
const dir = await mkdtemp(join(tmpdir(), "vantrel-live-client-"));
const port = await freePort();
const base = `http://127.0.0.1:${port}`;
let log = "";
const service = spawn(program, ["-listen", `127.0.0.1:${port}`, "-data-dir", join(dir, "data")], {
  stdio: ["ignore", "ignore", "pipe"],
});
service.stderr.on("data", (chunk) => (log += chunk));
let failed = false;
try {
  await healthy(base, service);
  const doc = await (await fetch(`${base}/api/v1/openapi.json`)).json();
  const types = await openapiTS(doc, {
    transform(schema) {
      if (schema.format === "binary") return schema.nullable ? ts.factory.createUnionTypeNode([BLOB, NULL]) : BLOB;
      return undefined;
    },
  });
  await writeFile(join(dir, "api.d.ts"), astToString(types));
  await writeFile(join(dir, "live_client.ts"), source);
  await symlink(join(here, "node_modules"), join(dir, "node_modules"), "dir");
  await writeFile(join(dir, "package.json"), '{"type": "module"}\n');

  const tsc = join(here, "node_modules", "typescript", "bin", "tsc");
  try {
    execFileSync(process.execPath, [tsc, "--strict", "--exactOptionalPropertyTypes",
                                    "--noUncheckedIndexedAccess", "--target", "es2022",
                                    "--lib", "es2022,dom", "--module", "es2022",
                                    "--moduleResolution", "bundler", "--skipLibCheck",
                                    "--outDir", join(dir, "out"), join(dir, "live_client.ts")],
                 { stdio: ["ignore", "pipe", "pipe"] });
  } catch (err) {
    throw new Error(`the client does not compile against the served description:\n${err.stdout}${err.stderr}`);
  }
  const { run } = await import(pathToFileURL(join(dir, "out", "live_client.js")).href);
  const checked = await run(base);
  console.log(`the generated client worked against the service: ${checked.join(", ")}`);
} catch (err) {
  failed = true;
  console.error(err.message);
  if (log) console.error(`service log:\n${log}`);
} finally {
  service.kill("SIGTERM");
  if (service.exitCode === null) await new Promise((resolve) => service.once("exit", resolve));
  await rm(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);

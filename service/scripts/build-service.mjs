// Compiles the service for plain `node`: dist/main.mjs (the service) and ../words/dist/thread.mjs
// (its word thread). Running the TypeScript through a loader at every start cost the service
// some 30 MB and the word thread half a second before it could load the engine.
//
// The word thread's bundle lives inside the word engine's package, not in dist/: the engine
// finds its index files and data packages from where its code is, and there they are where
// they are for the sources. Packages stay outside the bundles (they are installed beside them;
// two of them are native), so a bundle holds only this repository's code.
//
//   node scripts/build-service.mjs             (run by `make npm`; `npm run build` does the same)
//   node scripts/build-service.mjs --if-stale  (only when a source is newer than the bundles:
//                                               `npm start` and the smoke test run this)
import path from "node:path";
import fs from "node:fs";
import { fileURLToPath, pathToFileURL } from "node:url";
import { build } from "esbuild";
import { tsImport } from "tsx/esm/api";

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const mainOut = path.join(root, "dist", "main.mjs");
const threadOut = path.join(root, "words", "dist", "thread.mjs");

const sources = (dir) =>
  fs.readdirSync(dir, { withFileTypes: true }).flatMap((d) =>
    d.isDirectory() ? sources(path.join(dir, d.name)) : d.name.endsWith(".ts") ? [path.join(dir, d.name)] : []);
if (process.argv.includes("--if-stale")) {
  const outputs = [mainOut, threadOut].map((f) => (fs.existsSync(f) ? fs.statSync(f).mtimeMs : -1));
  const inputs = [fileURLToPath(import.meta.url), ...sources(path.join(root, "src")), ...sources(path.join(root, "words", "src"))];
  const newest = Math.max(...inputs.map((f) => fs.statSync(f).mtimeMs));
  if (Math.min(...outputs) >= newest) process.exit(0);
}

// The engine checks that its index files were made from the code that reads them, by hashing
// its sources; the bundle is not those sources, so it carries their digests from here.
const selfUrl = pathToFileURL(fileURLToPath(import.meta.url)).href;
const { lexiconSourcesDigest } = await tsImport("../words/src/lexiconTable.ts", selfUrl);
const { reverseSourcesDigest } = await tsImport("../words/src/reverse.ts", selfUrl);
const digests = { lexicon: lexiconSourcesDigest(), reverse: reverseSourcesDigest() };

const common = {
  bundle: true,
  platform: "node",
  format: "esm",
  target: "node20",
  packages: "external",
  sourcemap: "linked",
  logLevel: "warning",
  legalComments: "none",
};

const started = performance.now();
await Promise.all([
  build({
    ...common,
    entryPoints: [path.join(root, "src", "main.ts")],
    outfile: mainOut,
    define: { SONGLOFT_WORD_THREAD_ENTRY: JSON.stringify(path.relative(path.dirname(mainOut), threadOut)) },
  }),
  build({
    ...common,
    entryPoints: [path.join(root, "src", "words", "worker.ts")],
    outfile: threadOut,
    define: { SONGLOFT_WORD_SOURCE_DIGESTS: JSON.stringify(digests) },
  }),
]);
for (const f of [mainOut, threadOut]) {
  console.log(`[build-service] ${path.relative(root, f)} ${(fs.statSync(f).size / 1024).toFixed(0)} kB`);
}
console.log(`[build-service] done in ${(performance.now() - started).toFixed(0)} ms`);

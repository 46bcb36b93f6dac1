// Where an idle service's memory goes: a bare Node process, the TypeScript loader alone, each
// library the service loads, and the whole service (TypeScript form and compiled form) started
// and left idle, each in a fresh process. Printed per row: resident memory (RSS), the V8 heap in
// use, code space, and memory outside the heap (native buffers, addons), after a full collection.
//
//   node bench/service/idle-memory.mjs          (after `make npm`; the compiled rows need
//                                                 `node service/scripts/build-service.mjs`)
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const serviceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../service");
const REPEAT = Number(process.env.REPEAT ?? 3);

// Printed by each measured process after a full collection; the figures of the process itself.
const REPORT = `
  globalThis.gc?.(); globalThis.gc?.();
  const v8 = await import("node:v8");
  const m = process.memoryUsage();
  const code = v8.getHeapSpaceStatistics().filter((s) => /code/.test(s.space_name)).reduce((a, s) => a + s.space_used_size, 0);
  const rss = Number(/VmRSS:\\s+(\\d+)/.exec((await import("node:fs")).readFileSync("/proc/self/status", "utf8"))[1]) * 1024;
  return JSON.stringify({ rss, heapUsed: m.heapUsed, heapTotal: m.heapTotal, code, external: m.external, arrayBuffers: m.arrayBuffers });
`;

/** A fresh process that imports `modules` and reports. */
function measureImports(modules, nodeArgs = []) {
  const script = `${modules.map((m, i) => `const m${i} = await import(${JSON.stringify(m)});`).join("\n")}
    const report = async () => { ${REPORT} };
    console.log(await report());`;
  const r = spawnSync(process.execPath, ["--expose-gc", ...nodeArgs, "--input-type=module", "-e", script], { cwd: serviceDir, encoding: "utf8" });
  if (r.status !== 0) throw new Error(`${modules.join(", ")}: ${r.stderr}`);
  return JSON.parse(r.stdout.trim().split("\n").pop());
}

/**
 * The whole service, started on a free port with a scratch folder and left idle for a moment;
 * a preloaded module prints the report on SIGUSR2.
 */
async function measureService(args) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-idle-memory-"));
  const preload = `data:text/javascript,${encodeURIComponent(`process.on("SIGUSR2", async () => { const report = async () => { ${REPORT} }; process.stderr.write("[memory] " + (await report()) + "\\n"); });`)}`;
  const child = spawn(process.execPath, ["--expose-gc", "--import", preload, ...args], {
    cwd: serviceDir,
    env: { ...process.env, PORT: "0", SONGLOFT_DATA_DIR: dataDir },
    stdio: ["ignore", "pipe", "pipe"],
  });
  try {
    let out = "";
    let err = "";
    child.stderr.on("data", (d) => (err += d));
    await new Promise((resolve, reject) => {
      child.stdout.on("data", (d) => {
        out += d;
        if (/listening on/.test(out)) resolve();
      });
      child.on("exit", (code) => reject(new Error(`service exited (${code}): ${out}${err}`)));
    });
    await new Promise((r) => setTimeout(r, 1500));
    child.kill("SIGUSR2");
    for (let i = 0; i < 100 && !/\[memory\] .*\n/.test(err); i++) await new Promise((r) => setTimeout(r, 50));
    return JSON.parse(/\[memory\] (.*)\n/.exec(err)[1]);
  } finally {
    child.kill("SIGTERM");
    await new Promise((r) => child.once("exit", r));
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
async function row(label, measure) {
  const runs = [];
  for (let i = 0; i < REPEAT; i++) runs.push(await measure());
  const pick = (k) => median(runs.map((r) => r[k]));
  return { label, rss: pick("rss"), heapUsed: pick("heapUsed"), code: pick("code"), external: pick("external") };
}

const rows = [];
rows.push(await row("bare node", () => measureImports([])));
rows.push(await row("tsx loader registered", () => measureImports([], ["--import", "tsx"])));
for (const [label, mods] of [
  ["better-sqlite3", ["better-sqlite3"]],
  ["kysely", ["kysely"]],
  ["pg", ["pg"]],
  ["@trpc/server", ["@trpc/server", "@trpc/server/adapters/standalone"]],
  ["zod", ["zod"]],
  ["superjson", ["superjson"]],
  ["@node-rs/argon2", ["@node-rs/argon2"]],
  ["pkijs + asn1js", ["pkijs", "asn1js"]],
]) {
  rows.push(await row(label, () => measureImports(mods)));
}
// Alone, a library's row also counts the heap growth any loading brings; what leaving one out
// of the whole set saves is what loading it later would save.
const ALL = ["better-sqlite3", "kysely", "pg", "@trpc/server", "@trpc/server/adapters/standalone", "zod", "superjson", "@node-rs/argon2", "pkijs", "asn1js"];
const all = await row("all of them together", () => measureImports(ALL));
rows.push(all);
for (const [label, drop] of [["pg", ["pg"]], ["@node-rs/argon2", ["@node-rs/argon2"]], ["pkijs + asn1js", ["pkijs", "asn1js"]], ["kysely", ["kysely"]], ["zod", ["zod"]]]) {
  const r = await row(`  all but ${label}`, () => measureImports(ALL.filter((m) => !drop.includes(m))));
  rows.push({ ...r, label: `${r.label} (${((r.rss - all.rss) / 1048576).toFixed(1)})` });
}
// Both forms start their word thread when they listen: these rows hold the engine, loaded.
rows.push(await row("service, TypeScript form, idle", () => measureService(["--import", "tsx", "src/main.ts"])));
const compiled = path.join(serviceDir, "dist", "main.mjs");
if (fs.existsSync(compiled)) rows.push(await row("service, compiled, idle", () => measureService([compiled])));
else console.log("[bench idle-memory] no compiled service (service/dist/main.mjs): run node service/scripts/build-service.mjs");

const mb = (b) => (b / 1048576).toFixed(1).padStart(7);
const base = rows[0];
console.log(`[bench idle-memory] load average ${os.loadavg().map((x) => x.toFixed(2)).join(" ")} (2 cores), median of ${REPEAT} fresh processes, MB`);
console.log(`[bench idle-memory] ${"".padEnd(34)}    rss  +bare   heap   code  outside-heap   ("all but": what leaving it out saves)`);
for (const r of rows) {
  const extra = r === base ? "      " : (r.rss - base.rss >= 0 ? "+" : "") + ((r.rss - base.rss) / 1048576).toFixed(1);
  console.log(`[bench idle-memory] ${r.label.padEnd(34)} ${mb(r.rss)} ${extra.padStart(6)} ${mb(r.heapUsed)} ${mb(r.code)} ${mb(r.external)}`);
}
console.log("[bench idle-memory] goal for the service with its word engine loaded: <= 150 MB rss (bench/service/words-ready.mts)");

// Start-up of the release binary: wall time from spawning the process until
// the interface reports its first painted frame through the bridge, and the
// resident memory of the host process (and of WebKit's helper processes)
// once it is up. Runs each start with a fresh profile ("cold") and then again
// with the same profile ("warm"). Needs a display (make bench uses Xvfb).
// Beside the figures it prints the sizes of the interface's scripts, since
// what the first screen must load and run is most of what the page adds.
// The binary embeds ui/dist as it was when the binary was built.
//
// Several binaries given as arguments are measured in turn within each run,
// so a change and its baseline see the same machine load:
//   node bench/startup/startup.mjs build/release/songloft-zez /tmp/baseline
// On a machine shared with other work, running under a real-time policy
// (chrt -r 1) keeps the figures comparable; the load is printed with them.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { gzipSync } from "node:zlib";
import { cpus, loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

const ROOT = resolve(import.meta.dirname, "../..");
const BINARIES =
  process.argv.length > 2
    ? process.argv.slice(2).map((b) => resolve(b))
    : [process.env.SONGLOFT_BINARY ?? join(ROOT, "build/release/songloft-zez")];
const DIST = join(ROOT, "ui/dist");
const RUNS = Number(process.env.RUNS ?? 5);
const GOAL_MS = 500;

/** The built scripts and styles: the entry named by index.html first, then the chunks by size. */
function bundleSizes(binary) {
  let html;
  try {
    html = readFileSync(join(DIST, "index.html"), "utf8");
  } catch {
    return null;
  }
  const entry = html.match(/<script[^>]+src="\/assets\/([^"]+)"/)?.[1];
  const files = readdirSync(join(DIST, "assets"))
    .filter((f) => /\.(js|css)$/.test(f))
    .map((f) => {
      const bytes = readFileSync(join(DIST, "assets", f));
      return { file: f, kiB: bytes.length / 1024, gzKiB: gzipSync(bytes).length / 1024, entry: f === entry };
    })
    .sort((a, b) => Number(b.entry) - Number(a.entry) || b.kiB - a.kiB);
  const newer = statSync(join(DIST, "index.html")).mtimeMs > statSync(binary).mtimeMs;
  return { files, newer };
}

function rssKiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+) kB/);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

function children(pid) {
  const out = [];
  for (const d of readdirSync("/proc").filter((x) => /^\d+$/.test(x))) {
    try {
      const stat = readFileSync(`/proc/${d}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(d), ...children(Number(d)));
    } catch {}
  }
  return out;
}

async function startOnce(binary, home) {
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_STATE_HOME: join(home, "state"),
    XDG_CACHE_HOME: join(home, "cache"),
    NO_AT_BRIDGE: "1",
  };
  const t0 = performance.now();
  const proc = spawn(binary, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  const rendered = new Promise((res, rej) => {
    proc.stderr.on("data", (d) => {
      stderr += d;
      const m = stderr.match(/\[shell\] first render after (\d+) ms/);
      if (m) res({ wallMs: performance.now() - t0, reportedMs: Number(m[1]) });
    });
    proc.on("exit", (code) => rej(new Error(`exited with ${code} before the first render:\n${stderr}`)));
    setTimeout(() => rej(new Error(`no first render within 30 s:\n${stderr}`)), 30_000);
  });
  let helpers = [];
  try {
    const timing = await rendered;
    await sleep(1000); // let the page settle before reading memory
    const hostKiB = rssKiB(proc.pid);
    helpers = children(proc.pid);
    const helpersKiB = helpers.reduce((sum, pid) => sum + rssKiB(pid), 0);
    return { ...timing, hostKiB, helpersKiB };
  } finally {
    proc.kill("SIGTERM");
    await Promise.race([new Promise((r) => proc.once("exit", r)), sleep(5000)]);
    if (proc.exitCode === null && proc.signalCode === null) proc.kill("SIGKILL");
    // WebKit's helpers outlive the host for a moment, still writing their caches into the profile.
    for (let waited = 0; waited < 10_000 && helpers.some((pid) => existsSync(`/proc/${pid}`)); waited += 100) await sleep(100);
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const load = () => loadavg().map((x) => x.toFixed(2)).join(" ");
const loadBefore = load();
const rows = [];
for (let i = 0; i < RUNS; i++) {
  for (const binary of BINARIES) {
    const home = mkdtempSync(join(tmpdir(), "songloft-bench-"));
    try {
      rows.push({ binary, kind: "cold", ...(await startOnce(binary, home)) });
      rows.push({ binary, kind: "warm", ...(await startOnce(binary, home)) });
    } finally {
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch (e) {
        console.warn(`left ${home} behind: ${e.message}`);
      }
    }
  }
}

const sizes = bundleSizes(BINARIES[0]);
if (sizes) {
  console.log("interface bundle (ui/dist/assets)");
  console.log("      KiB  gzip KiB  file");
  for (const f of sizes.files) console.log(`${f.kiB.toFixed(1).padStart(9)}  ${f.gzKiB.toFixed(1).padStart(8)}  ${f.file}${f.entry ? "  (entry)" : ""}`);
  const js = sizes.files.filter((f) => f.file.endsWith(".js"));
  console.log(`scripts: ${js.length}, ${js.reduce((n, f) => n + f.kiB, 0).toFixed(1)} KiB in all, entry ${js.find((f) => f.entry)?.kiB.toFixed(1) ?? "?"} KiB`);
  if (sizes.newer) console.log("note: ui/dist is newer than the binary; rebuild it (cmake --build build/release) to measure this bundle");
  console.log("");
}
console.log(`load average before ${loadBefore}, after ${load()} (${cpus().length} cores)`);
for (const binary of BINARIES) {
  const mine = rows.filter((r) => r.binary === binary);
  console.log(`start-up of ${binary} (first render reported through the bridge)`);
  console.log("run  kind  wall ms  host-reported ms  host RSS MiB  WebKit helpers RSS MiB");
  mine.forEach((r, i) =>
    console.log(
      `${String(Math.floor(i / 2) + 1).padStart(3)}  ${r.kind}  ${r.wallMs.toFixed(0).padStart(7)}  ${String(r.reportedMs).padStart(16)}  ${(r.hostKiB / 1024).toFixed(1).padStart(12)}  ${(r.helpersKiB / 1024).toFixed(1).padStart(22)}`,
    ),
  );
  for (const kind of ["cold", "warm"]) {
    const sel = mine.filter((r) => r.kind === kind);
    const med = median(sel.map((r) => r.wallMs));
    console.log(
      `median ${kind}: ${med.toFixed(0)} ms to first render (fastest ${Math.min(...sel.map((r) => r.wallMs)).toFixed(0)} ms; goal < ${GOAL_MS} ms: ${med < GOAL_MS ? "met" : "missed"}), ` +
        `host RSS ${(median(sel.map((r) => r.hostKiB)) / 1024).toFixed(1)} MiB`,
    );
  }
  console.log("");
}

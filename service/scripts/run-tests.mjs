// Runs every service suite: once on SQLite, then again on a throw-away PostgreSQL
// cluster started here from the system's PostgreSQL binaries and removed afterwards.
import { spawnSync, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import net from "node:net";
import { fileURLToPath } from "node:url";

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const only = process.argv.slice(2);
const files = (only.length ? only : fs.readdirSync(path.join(root, "test")).filter((f) => f.endsWith(".test.ts")).sort().map((f) => path.join("test", f)));

function runSuite(label, env) {
  console.log(`\n=== service tests on ${label} ===`);
  const r = spawnSync(process.execPath, ["--import", "tsx", "--test", "--test-reporter=spec", "--test-timeout=120000", ...files], {
    cwd: root,
    stdio: "inherit",
    env: { ...process.env, ...env },
  });
  return r.status === 0;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on("error", reject);
  });
}

function findPgBin() {
  const base = "/usr/lib/postgresql";
  if (!fs.existsSync(base)) return null;
  const versions = fs.readdirSync(base).filter((v) => fs.existsSync(path.join(base, v, "bin", "initdb"))).sort((a, b) => Number(b) - Number(a));
  return versions.length ? path.join(base, versions[0], "bin") : null;
}

async function withPostgres(fn) {
  const bin = findPgBin();
  if (!bin) throw new Error("PostgreSQL server binaries not found under /usr/lib/postgresql (install the postgresql package)");
  const isRoot = process.getuid?.() === 0;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-pg-"));
  // The server refuses to run as root; hand the cluster to the postgres account then.
  const as = (cmd, args) =>
    isRoot ? execFileSync("runuser", ["-u", "postgres", "--", cmd, ...args], { stdio: "pipe" }) : execFileSync(cmd, args, { stdio: "pipe" });
  if (isRoot) execFileSync("chown", ["postgres:", dir]);
  const data = path.join(dir, "data");
  const port = await freePort();
  let started = false;
  try {
    as(path.join(bin, "initdb"), ["-D", data, "-A", "trust", "-U", "postgres", "-E", "UTF8", "--no-sync"]);
    as(path.join(bin, "pg_ctl"), [
      "-D", data, "-l", path.join(dir, "server.log"), "-w", "-t", "60",
      "-o", `-p ${port} -k ${dir} -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off`,
      "start",
    ]);
    started = true;
    return await fn(`postgres://postgres@127.0.0.1:${port}/postgres`);
  } catch (e) {
    const log = path.join(dir, "server.log");
    if (fs.existsSync(log)) console.error(fs.readFileSync(log, "utf8").slice(-4000));
    throw e;
  } finally {
    if (started) {
      try {
        as(path.join(bin, "pg_ctl"), ["-D", data, "-m", "immediate", "-w", "stop"]);
      } catch (e) {
        console.error(`could not stop the test cluster: ${e.message}`);
      }
    }
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

let ok = runSuite("SQLite", { SONGLOFT_TEST_PG_ADMIN_URL: "" });
if (process.env.SONGLOFT_SKIP_PG === "1") {
  console.log("\nSONGLOFT_SKIP_PG=1: the PostgreSQL run was skipped");
} else {
  try {
    ok = (await withPostgres((url) => runSuite("PostgreSQL", { SONGLOFT_TEST_PG_ADMIN_URL: url }))) && ok;
  } catch (e) {
    console.error(`PostgreSQL run failed to start: ${e.message}`);
    ok = false;
  }
}
process.exit(ok ? 0 : 1);

// Load check of the service: many signed-in accounts push song saves through the batch
// endpoint on loopback, as the desktop's sync engine does, then everything is read back.
// Prints, per database and for two instances behind a round-robin proxy: saves per second and
// p50/p95 latency for single-save requests and for 10-save batch requests, each beside the goal
// and beside the figure before this work, with the machine's load average.
//
//   npm --prefix service run bench                  (all three set-ups, 50 accounts)
//   SETUPS=sqlite,postgres,pair ACCOUNTS=50 SAVES=100 npm --prefix service run bench
//   PROFILE=1 ...   also prints where a save's time goes inside the service
//   PACED_SAVES=100 saves per account in the run offered at the goal's rate (latency at that rate)
//   PACED_RATE=500  offers that many saves per second instead
//   BENCH_SERVICE_DIR=/path/to/service   runs another checkout of the service
//   BENCH_SERVER_NODE_ARGS="--cpu-prof --cpu-prof-dir=/tmp/prof"   passes options to the service's node
//   CLIENT=trpc    sends saves through the RPC client over keep-alive HTTP instead of pre-built bodies on one bare connection per account
//   CLIENT=fetch   sends them through the RPC client over the platform's fetch, as the first figures did
//   PG_TRANSPORT=tcp  the service reaches PostgreSQL over loopback TCP instead of its Unix socket
import { spawn } from "node:child_process";
import http from "node:http";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import crypto from "node:crypto";
import { fileURLToPath } from "node:url";
import { createTRPCClient, httpBatchLink, superjson } from "../../service/test/benchClient.js";
import { startRoundRobinProxy } from "../../service/test/roundRobinProxy.js";
import { startPostgres } from "../../ui/account/testing/postgres.js";
import { WireConnection } from "./wireClient.mjs";
import type { AppRouter } from "../../service/src/router.js";

const ACCOUNTS = Number(process.env.ACCOUNTS ?? 50);
const SAVES = Number(process.env.SAVES ?? 100);
const SETUPS = (process.env.SETUPS ?? "sqlite,postgres,pair").split(",").map((s) => s.trim()) as Setup[];
const PROFILE = process.env.PROFILE === "1";
const SONGS_PER_ACCOUNT = Math.max(1, Math.round(SAVES / 4));
/** Saves per account in the run paced at the goal's rate. */
const PACED_SAVES = Number(process.env.PACED_SAVES ?? 100);
/** Saves per second offered in that run; the goal's rate unless set. */
const PACED_RATE = process.env.PACED_RATE ? Number(process.env.PACED_RATE) : null;
/** How saves are sent: "raw" pre-built bodies (default), "trpc" the RPC client over keep-alive HTTP, "fetch" the RPC client over the platform's fetch. */
const CLIENT = (process.env.CLIENT ?? "raw") as "raw" | "trpc" | "fetch";
/** How the service reaches PostgreSQL: "socket" (its Unix socket, default: the database on the same machine) or "tcp" (loopback). */
const PG_TRANSPORT = (process.env.PG_TRANSPORT ?? "socket") as "socket" | "tcp";
const serviceDir = process.env.BENCH_SERVICE_DIR ?? path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../service");

type Setup = "sqlite" | "postgres" | "pair";
const GOAL_SAVES_PER_S: Record<Setup, number> = { sqlite: 2000, postgres: 1000, pair: 1000 };
const GOAL_P95_MS = 15;
/**
 * Before this work, measured on this machine with this benchmark (load average 4.4-7.5 from
 * other work): saves/s and p95 ms of single saves, saves/s and per-batch p50 ms of 10-save
 * batches, and the service's CPU ms per save, single and batched (measured separately).
 */
const BEFORE: Record<Setup, { single: [number, number]; batch: [number, number]; cpu: [number, number] | null } | null> = {
  sqlite: { single: [213, 462], batch: [842, 589], cpu: [2.05, 0.77] },
  postgres: { single: [157, 436], batch: [324, 1494], cpu: [3.29, 1.84] },
  pair: { single: [101, 1045], batch: [198, 2326], cpu: null },
};

function percentile(sorted: number[], p: number): number {
  if (!sorted.length) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]!;
}

const load = () => os.loadavg().map((x) => x.toFixed(2)).join(" ");

interface Proc {
  url: string;
  /** CPU seconds the service process has used so far (user + system). */
  cpu: () => number;
  /** Of that, the part spent in the kernel (system calls: sockets, the database file). */
  systemCpu: () => number;
  stop: () => Promise<string[]>;
}

const TICKS_PER_S = 100;

function statFields(pid: number): string[] {
  // Counted after the parenthesised command name, which may hold spaces.
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  return stat.slice(stat.lastIndexOf(")") + 2).split(" ");
}

function cpuSeconds(pid: number): number {
  // Fields 14 and 15 of /proc/PID/stat: user and system time.
  const fields = statFields(pid);
  return (Number(fields[11]) + Number(fields[12])) / TICKS_PER_S;
}

/**
 * CPU seconds of the PostgreSQL server listening on `port`: its main process, the children it
 * has reaped (fields 16 and 17) and the ones still running (the connections' backends). The
 * database runs on the same two cores as the service and the load, so its share is printed too.
 */
function postgresCpu(port: string): () => number {
  const pids = fs.readdirSync("/proc").filter((d) => /^\d+$/.test(d)).map(Number);
  const main = pids.find((pid) => {
    try {
      const args = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
      return /(^|\/)postgres$/.test(args[0] ?? "") && `${args.join(" ")} `.includes(` -p ${port} `);
    } catch {
      return false;
    }
  });
  if (main === undefined) return () => NaN;
  return () => {
    let total = 0;
    try {
      const f = statFields(main);
      total += (Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14])) / TICKS_PER_S;
    } catch {
      return NaN;
    }
    for (const d of fs.readdirSync("/proc")) {
      if (!/^\d+$/.test(d)) continue;
      try {
        const f = statFields(Number(d));
        if (Number(f[1]) === main) total += (Number(f[11]) + Number(f[12])) / TICKS_PER_S;
      } catch {
        // gone meanwhile: its time is in the main process's reaped children
      }
    }
    return total;
  };
}

async function startServiceProcess(env: NodeJS.ProcessEnv): Promise<Proc> {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-bench-"));
  const nodeArgs = (process.env.BENCH_SERVER_NODE_ARGS ?? "").split(" ").filter(Boolean);
  const child = spawn(process.execPath, [...nodeArgs, "--import", "tsx", "src/main.ts"], {
    cwd: serviceDir,
    env: {
      ...process.env,
      ...env,
      PORT: "0",
      SONGLOFT_DATA_DIR: dataDir,
      SONGLOFT_REGISTRATIONS_PER_HOUR: "100000",
      ...(PROFILE ? { SONGLOFT_PROFILE_SAVES: "1" } : {}),
    },
    stdio: ["ignore", "pipe", "inherit"],
  });
  let out = "";
  child.stdout!.on("data", (d: Buffer) => (out += d.toString()));
  const url = await new Promise<string>((resolve, reject) => {
    const check = () => {
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m) resolve(m[1]!);
    };
    child.stdout!.on("data", check);
    child.on("exit", (code) => reject(new Error(`service exited early (${code}): ${out}`)));
  });
  return {
    url,
    cpu: () => cpuSeconds(child.pid!),
    systemCpu: () => Number(statFields(child.pid!)[12]) / TICKS_PER_S,
    stop: () =>
      new Promise<string[]>((resolve) => {
        child.once("exit", () => {
          fs.rmSync(dataDir, { recursive: true, force: true });
          resolve(out.split("\n").filter((l) => l.startsWith("[save profile]")));
        });
        child.kill("SIGTERM");
      }),
  };
}

/**
 * The load's client shares the machine's two cores with the service. The platform's fetch spends
 * more CPU per request than a save costs the service, so the RPC client (sign-in, read-back, and
 * saves with CLIENT=trpc) sends through plain keep-alive HTTP; the printed client CPU shows what
 * the load itself used.
 */
const agent = new http.Agent({ keepAlive: true, maxSockets: 256 });
function plainFetch(url: string | URL, init: { method?: string; headers?: Record<string, string>; body?: string } = {}) {
  return new Promise<{ ok: boolean; status: number; json(): Promise<unknown>; text(): Promise<string> }>((resolve, reject) => {
    const body = init.body ?? null;
    const req = http.request(
      url,
      { method: init.method ?? "GET", agent, headers: { ...init.headers, ...(body !== null ? { "content-length": String(Buffer.byteLength(body)) } : {}) } },
      (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (c: Buffer) => chunks.push(c));
        res.on("error", reject);
        res.on("end", () => {
          const text = Buffer.concat(chunks).toString("utf8");
          const status = res.statusCode ?? 0;
          resolve({ ok: status >= 200 && status < 300, status, json: async () => JSON.parse(text), text: async () => text });
        });
      },
    );
    req.on("error", reject);
    req.end(body ?? undefined);
  });
}

const clientFor = (url: string, token?: string) =>
  createTRPCClient<AppRouter>({
    links: [
      httpBatchLink({
        url: `${url}/api/trpc`,
        transformer: superjson,
        ...(CLIENT === "fetch" ? {} : { fetch: plainFetch as unknown as typeof fetch }),
        maxItems: 1000,
        headers: () => ({
          ...(token ? { authorization: `Bearer ${token}` } : {}),
          "x-songloft-client": "desktop/1.0.0 (linux-x86_64; direct)",
        }),
      }),
    ],
  });

/**
 * Saves as the desktop's sync engine puts them on the wire (one POST of a batch of mutations in
 * the framework's JSON envelope), written here directly: the body is a template with the lyrics
 * put in, and success is the status line, since a 200 means every member was answered with a
 * result. The RPC client spent about as much CPU per save as the service does, on the same two
 * cores. What was stored is checked at the end through the real client.
 */
type SaveOp = { kind: "create"; id: string; title: string; lyrics: string } | { kind: "update"; id: string; lyrics: string };
const PREFS_JSON = JSON.stringify({ maxVersionsPerSong: 1000, autoPrune: true, minCharDiffForVersion: 0, minSecondsBetweenVersions: 0 });
async function sendSaves(url: string, token: string, ops: SaveOp[]): Promise<void> {
  const path = ops.map((o) => (o.kind === "create" ? "song.create" : "song.update")).join(",");
  let body = "{";
  ops.forEach((o, i) => {
    const input =
      o.kind === "create"
        ? `{"id":"${o.id}","title":${JSON.stringify(o.title)},"lyrics":${JSON.stringify(o.lyrics)}}`
        : `{"id":"${o.id}","data":{"lyrics":${JSON.stringify(o.lyrics)}},"versionPreferences":${PREFS_JSON}}`;
    body += `${i ? "," : ""}"${i}":{"json":${input}}`;
  });
  body += "}";
  let wire = wires.get(token);
  if (!wire) {
    const { hostname, port } = new URL(url);
    wires.set(token, (wire = new WireConnection(hostname, Number(port))));
  }
  const head =
    `POST /api/trpc/${path}?batch=1 HTTP/1.1\r\nhost: ${new URL(url).host}\r\nauthorization: Bearer ${token}\r\n` +
    `content-type: application/json\r\nx-songloft-client: desktop/1.0.0 (linux-x86_64; direct)`;
  const answer = await wire.request(head, body);
  if (answer.status !== 200) throw new Error(`saves answered ${answer.status}: ${answer.body.slice(0, 300)}`);
}

/** One connection per account (by its token), as each desktop keeps its own. */
const wires = new Map<string, WireConnection>();

interface Account {
  url: string;
  token: string;
  api: ReturnType<typeof clientFor>;
  expected: Map<string, string[]>;
  ids: string[];
  created: Set<string>;
  save: number;
}

async function signInAll(url: string): Promise<Account[]> {
  const signIn = async (i: number): Promise<Account> => {
    const email = `bench${i}-${crypto.randomBytes(3).toString("hex")}@example.test`;
    const password = "bench password";
    const reg = await fetch(`${url}/auth/register`, {
      method: "POST",
      headers: { "content-type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({ email, password }),
    });
    if (reg.status !== 201) throw new Error(`registration failed: ${reg.status}`);
    const { token } = await clientFor(url).auth.login.mutate({ email, password });
    const ids = Array.from({ length: SONGS_PER_ACCOUNT }, () => `song_${crypto.randomUUID()}`);
    return { url, token, api: clientFor(url, token), expected: new Map(), ids, created: new Set(), save: 0 };
  };
  const accounts: Account[] = [];
  // Sign-ins from one address are limited while they are being checked, so they go in waves.
  for (let first = 0; first < ACCOUNTS; first += 20) {
    accounts.push(...(await Promise.all(Array.from({ length: Math.min(20, ACCOUNTS - first) }, (_, k) => signIn(first + k)))));
  }
  return accounts;
}

const versionPreferences = { maxVersionsPerSong: 1000, autoPrune: true, minCharDiffForVersion: 0, minSecondsBetweenVersions: 0 };

/**
 * Every account pushes `saves` saves, `batch` per request; answers requests' latencies and the
 * time taken. Without `everyMs` each account sends again as soon as it is answered (the service
 * is kept saturated, so latency there is the queue of 50 accounts); with it each account's sends
 * are due every `everyMs`, a send that falls due while the last is unanswered goes when it is,
 * and latency counts from when the send was due.
 */
async function run(accounts: Account[], saves: number, batch: number, everyMs?: number): Promise<{ latencies: number[]; ms: number }> {
  const latencies: number[] = [];
  const start = performance.now();
  await Promise.all(
    accounts.map(async (acc, k) => {
      // Accounts start spread over one interval, as independent desktops would.
      const first = everyMs === undefined ? 0 : start + (k * everyMs) / accounts.length;
      for (let done = 0, tick = 0; done < saves; done += batch, tick++) {
        const n = Math.min(batch, saves - done);
        let t0 = performance.now();
        if (everyMs !== undefined) {
          const due = first + tick * everyMs;
          if (due > t0) await new Promise((r) => setTimeout(r, due - t0));
          t0 = due;
        }
        // Saves issued in one turn share one POST, like the sync engine's flush.
        const ops = Array.from({ length: n }, (): SaveOp => {
          const save = acc.save++;
          const id = acc.ids[save % acc.ids.length]!;
          const lyrics = `save ${save} of ${id}\n${"la ".repeat(40)}`;
          let sent = acc.expected.get(id);
          if (!sent) acc.expected.set(id, (sent = []));
          sent.push(lyrics);
          if (acc.created.has(id)) return { kind: "update", id, lyrics };
          acc.created.add(id);
          return { kind: "create", id, title: `Song ${save}`, lyrics };
        });
        if (CLIENT === "raw") await sendSaves(acc.url, acc.token, ops);
        else {
          await Promise.all(
            ops.map((o) =>
              o.kind === "update"
                ? acc.api.song.update.mutate({ id: o.id, data: { lyrics: o.lyrics }, versionPreferences })
                : acc.api.song.create.mutate({ id: o.id, title: o.title, lyrics: o.lyrics }),
            ),
          );
        }
        latencies.push(performance.now() - t0);
      }
    }),
  );
  return { latencies: latencies.sort((a, b) => a - b), ms: performance.now() - start };
}

/** Nothing lost: every save is readable, as the song's lyrics or as one of its versions. */
async function readBack(accounts: Account[]): Promise<{ checked: number; missing: number }> {
  let missing = 0;
  let checked = 0;
  for (const { api, expected } of accounts) {
    const songs = new Map((await api.song.list.query()).map((s) => [s.id, s]));
    for (const [id, saves] of expected) {
      const song = songs.get(id);
      if (!song || song.lyrics !== saves.at(-1)) missing++;
      const versions = new Set((await api.song.listVersions.query({ songId: id, limit: 100 })).items.map((v) => v.lyrics));
      for (const l of saves) {
        checked++;
        if (!versions.has(l)) missing++;
      }
    }
  }
  return { checked, missing };
}

async function bench(setup: Setup): Promise<boolean> {
  const db = setup === "sqlite" ? null : await startPostgres();
  const procs: Proc[] = [];
  let proxy: Awaited<ReturnType<typeof startRoundRobinProxy>> | null = null;
  try {
    const env = db ? { DATABASE_URL: PG_TRANSPORT === "tcp" ? db.url : db.socketUrl } : {};
    procs.push(await startServiceProcess(env));
    if (setup === "pair") {
      procs.push(await startServiceProcess(env));
      proxy = await startRoundRobinProxy(() => procs.map((p) => p.url));
    }
    const url = proxy?.url ?? procs[0]!.url;
    // Warm-up on accounts of its own, so the figures are not those of a cold start and the
    // measured accounts still save the same mix of new and known songs. Without it the client's
    // own CPU per save (same two cores) depended on whether another set-up had run before.
    const warm = await signInAll(url);
    await run(warm, 20, 1);
    await run(warm, 20, 10);
    const accounts = await signInAll(url);
    await run(accounts, 4, 1);
    const loadBefore = load();
    // The service's own CPU time per save does not depend on what else the machine is doing.
    const cpu = () => procs.reduce((sum, p) => sum + p.cpu(), 0);
    const systemCpu = () => procs.reduce((sum, p) => sum + p.systemCpu(), 0);
    // The load's own client runs on the same two cores; its share bounds what the service can show.
    const clientCpu = () => {
      const u = process.cpuUsage();
      return (u.user + u.system) / 1e6;
    };
    const dbCpu = db ? postgresCpu(new URL(db.url).port) : () => 0;
    const cpu0 = cpu();
    const sys0 = systemCpu();
    const client0 = clientCpu();
    const db0 = dbCpu();
    const single = await run(accounts, SAVES / 2, 1);
    const cpu1 = cpu();
    const sys1 = systemCpu();
    const client1 = clientCpu();
    const db1 = dbCpu();
    const batched = await run(accounts, SAVES / 2, 10);
    const cpu2 = cpu();
    const sys2 = systemCpu();
    const client2 = clientCpu();
    const db2 = dbCpu();
    // Single saves offered at the goal's rate, spread over the accounts, for the latency at that rate.
    const offered = PACED_RATE ?? GOAL_SAVES_PER_S[setup];
    const everyMs = (1000 * ACCOUNTS) / offered;
    const paced = await run(accounts, PACED_SAVES, 1, everyMs);
    const loadAfter = load();
    const ms = (seconds: number) => ((1000 * seconds) / (ACCOUNTS * (SAVES / 2))).toFixed(2);
    const perSave = (seconds: number, was: number | undefined, client: number, database: number, system: number) =>
      `${ms(seconds)} ms service CPU per save${was === undefined ? "" : ` (before ${was})`} (${((100 * system) / seconds).toFixed(0)}% in the kernel), the load's client ${ms(client)} ms` +
      (db ? `, PostgreSQL's server ${ms(database)} ms` : "") +
      ` (all on 2 cores: at most ${Math.round(2000 / Number(ms(seconds + client + database)))} saves/s)`;
    const { checked, missing } = await readBack(accounts);
    const rate = (r: { ms: number }) => (ACCOUNTS * (SAVES / 2)) / (r.ms / 1000);
    const before = BEFORE[setup];
    const over = ` (over its ${PG_TRANSPORT === "tcp" ? "loopback TCP port" : "Unix socket"})`;
    const label = { sqlite: "SQLite", postgres: `PostgreSQL${over}`, pair: `two instances on PostgreSQL${over}` }[setup];
    const tag = `[bench service] ${label}:`;
    console.log(`${tag} ${ACCOUNTS} accounts, ${SAVES / 2} single saves + ${SAVES / 2} saves in 10-save batches each; load average ${loadBefore} before, ${loadAfter} after (2 cores)`);
    const pct = (r: { latencies: number[] }) => [50, 95, 99].map((p) => `p${p} ${percentile(r.latencies, p).toFixed(1)}`).join(", ");
    console.log(
      `${tag} single saves: ${rate(single).toFixed(0)} saves/s (goal >= ${GOAL_SAVES_PER_S[setup]}${before ? `, before ${before.single[0]}` : ""}), ` +
        `${pct(single)} ms (p95 goal <= ${GOAL_P95_MS}${before ? `, before ${before.single[1]}` : ""}); ${perSave(cpu1 - cpu0, before?.cpu?.[0], client1 - client0, db1 - db0, sys1 - sys0)}`,
    );
    console.log(
      `${tag} 10-save batches: ${rate(batched).toFixed(0)} saves/s (goal >= ${GOAL_SAVES_PER_S[setup]}${before ? `, before ${before.batch[0]}` : ""}), ` +
        `per batch ${pct(batched)} ms${before ? ` (p50 before ${before.batch[1]})` : ""}; ${perSave(cpu2 - cpu1, before?.cpu?.[1], client2 - client1, db2 - db1, sys2 - sys1)}`,
    );
    console.log(
      `${tag} single saves offered at ${offered}/s (each account every ${everyMs.toFixed(0)} ms): ${((ACCOUNTS * PACED_SAVES) / (paced.ms / 1000)).toFixed(0)} saves/s done, ` +
        `${pct(paced)} ms (p95 goal <= ${GOAL_P95_MS}), counted from when each save was due`,
    );
    if (proxy) console.log(`${tag} requests per instance ${proxy.served.join(" / ")}`);
    console.log(`${tag} read back ${checked} acknowledged saves, ${missing} lost (goal 0); load average ${load()}`);
    return missing === 0;
  } finally {
    for (const wire of wires.values()) wire.close();
    wires.clear();
    await proxy?.close();
    for (const p of procs) {
      const profile = await p.stop();
      for (const line of profile) console.log(line);
    }
    db?.stop();
  }
}

let ok = true;
for (const setup of SETUPS) ok = (await bench(setup)) && ok;
process.exitCode = ok ? 0 : 1;

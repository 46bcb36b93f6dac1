// How soon the service's word engine answers after the service starts, and what it costs in
// memory: the service is started, one account signs in, and the first rhyme lookup is timed from
// the moment the service listens. The compiled service (what `npm start` and the package run)
// and the TypeScript form through its loader run in turn, under the same load, printed beside
// each other and beside the goals (ready within 1 s, at most 150 MB for the whole process).
//
//   npm --prefix service run bench                         (after the load check)
//   cd service && node --import tsx ../bench/service/words-ready.mts   (alone)
//   RUNS=3 ...                                              repeats with fresh processes
//   FORMS=compiled ...                                      one form only (compiled, typescript)
//   TYPESCRIPT_SERVICE_DIR=/path/to/other/checkout/service ... the TypeScript form from another
//                                                           checkout (an older commit, say), with
//                                                           its packages and word index in place
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import crypto from "node:crypto";
import { fileURLToPath } from "node:url";
import { createTRPCClient, httpBatchLink, superjson } from "../../service/test/benchClient.js";
import type { AppRouter } from "../../service/src/router.js";

const RUNS = Number(process.env.RUNS ?? 1);
const GOAL_READY_MS = 1000;
const GOAL_RSS_MB = 150;
const serviceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../service");

/** Resident memory of a process, whole (the word thread shares the service's process). */
const rssMb = (pid: number) => Number(/VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))![1]) / 1024;

const FORMS: Record<string, { cwd: string; args: string[] }> = {
  compiled: { cwd: serviceDir, args: ["dist/main.mjs"] },
  typescript: { cwd: process.env.TYPESCRIPT_SERVICE_DIR ?? serviceDir, args: ["--import", "tsx", "src/main.ts"] },
};
const forms = (process.env.FORMS ?? "compiled,typescript").split(",");
if (forms.includes("compiled") && !fs.existsSync(path.join(serviceDir, "dist", "main.mjs"))) {
  throw new Error("no compiled service: run `node service/scripts/build-service.mjs` (or `make npm`) first");
}

type Result = { listenMs: number; readyMs: number; lookupMs: number; second: number; idleMb: number; loadedMb: number; meaningMs: number; meaningMb: number };

async function once({ cwd, args }: { cwd: string; args: string[] }): Promise<Result> {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-words-ready-"));
  const t0 = performance.now();
  const child = spawn(process.execPath, args, {
    cwd,
    env: { ...process.env, PORT: "0", SONGLOFT_DATA_DIR: dataDir },
    stdio: ["ignore", "pipe", "inherit"],
  });
  try {
    let out = "";
    const url = await new Promise<string>((resolve, reject) => {
      child.stdout!.on("data", (d: Buffer) => {
        out += d.toString();
        const m = /listening on (http:\/\/\S+)/.exec(out);
        if (m) resolve(m[1]!);
      });
      child.on("exit", (code) => reject(new Error(`service exited early (${code}): ${out}`)));
    });
    const listening = performance.now();
    const email = `words-${crypto.randomBytes(3).toString("hex")}@example.test`;
    const password = "bench password";
    const reg = await fetch(`${url}/auth/register`, {
      method: "POST",
      headers: { "content-type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({ email, password }),
    });
    if (reg.status !== 201) throw new Error(`registration failed: ${reg.status}`);
    const client = (token?: string) =>
      createTRPCClient<AppRouter>({
        links: [
          httpBatchLink({
            url: `${url}/api/trpc`,
            transformer: superjson,
            headers: () => ({ ...(token ? { authorization: `Bearer ${token}` } : {}), "x-songloft-client": "desktop/1.0.0 (linux-x86_64; direct)" }),
          }),
        ],
      });
    const { token } = await client().auth.login.mutate({ email, password });
    const api = client(token);
    const idleMb = rssMb(child.pid!);
    // Timed from the moment the service listens: a desktop that starts the service and at once
    // looks a word up waits this long. The sign-in before it is part of that wait; the lookup's
    // own share (thread start, engine load, answer) is printed beside it.
    const l0 = performance.now();
    const first = await api.rhyme.getAllSuggestions.query({ word: "heart" });
    const readyMs = performance.now() - listening;
    const lookupMs = performance.now() - l0;
    if (!first.perfect.length) throw new Error("the first lookup found no rhymes for heart");
    const s0 = performance.now();
    await api.rhyme.getAllSuggestions.query({ word: "river" });
    const second = performance.now() - s0;
    const loadedMb = rssMb(child.pid!);
    // The meaning side (WordNet) is read by the first lookup that needs it, not at the start.
    const m0 = performance.now();
    const synonyms = await api.thesaurus.getSynonyms.query({ word: "heart" });
    const meaningMs = performance.now() - m0;
    if (!synonyms.length) throw new Error("the first thesaurus lookup found no synonyms for heart");
    return { listenMs: listening - t0, readyMs, lookupMs, second, idleMb, loadedMb, meaningMs, meaningMb: rssMb(child.pid!) };
  } finally {
    child.kill("SIGTERM");
    await new Promise((r) => child.once("exit", r));
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

const load = () => os.loadavg().map((x) => x.toFixed(2)).join(" ");
const results = new Map<string, Result[]>(forms.map((f) => [f, []]));
const before = load();
// The forms take turns, so a change in the machine's load falls on both.
for (let i = 0; i < RUNS; i++) for (const form of forms) results.get(form)!.push(await once(FORMS[form]!));
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
console.log(`[bench words-ready] load average ${before} before, ${load()} after (2 cores); median of ${RUNS} run(s) per form, each a fresh service`);
if (process.env.TYPESCRIPT_SERVICE_DIR) console.log(`[bench words-ready] typescript form from ${process.env.TYPESCRIPT_SERVICE_DIR}`);
const rows: [string, (r: Result) => number, string][] = [
  ["service listening after start (ms)", (r) => r.listenMs, ""],
  ["first rhyme after listening (ms)", (r) => r.readyMs, `<= ${GOAL_READY_MS}`],
  ["  of which sign-in (ms)", (r) => r.readyMs - r.lookupMs, ""],
  ["  of which the lookup (ms)", (r) => r.lookupMs, ""],
  ["next lookup (ms)", (r) => r.second, ""],
  ["service RSS before any lookup (MB)", (r) => r.idleMb, ""],
  ["service RSS after first rhyme (MB)", (r) => r.loadedMb, `<= ${GOAL_RSS_MB}`],
  ["first thesaurus lookup (ms)", (r) => r.meaningMs, ""],
  ["service RSS after thesaurus (MB)", (r) => r.meaningMb, ""],
];
console.log(`[bench words-ready] ${"".padEnd(36)} ${forms.map((f) => f.padStart(11)).join(" ")}   goal`);
for (const [label, pick, goal] of rows) {
  const cells = forms.map((f) => median(results.get(f)!.map(pick)).toFixed(label.includes("next") ? 1 : 0).padStart(11));
  console.log(`[bench words-ready] ${label.padEnd(36)} ${cells.join(" ")}   ${goal}`);
}

// How soon the service's word engine answers after the service starts, and what it costs in
// memory: the service is started, one account signs in, and the first rhyme lookup is timed from
// the moment the service listens. Printed beside the goals (ready within 1 s, at most 150 MB).
//
//   npm --prefix service run bench                         (after the load check)
//   cd service && node --import tsx ../bench/service/words-ready.mts   (alone)
//   RUNS=3 ...                                              repeats with fresh processes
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

async function once(): Promise<{ listenMs: number; readyMs: number; lookupMs: number; second: number; idleMb: number; loadedMb: number; meaningMs: number; meaningMb: number }> {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-words-ready-"));
  const t0 = performance.now();
  const child = spawn(process.execPath, ["--import", "tsx", "src/main.ts"], {
    cwd: serviceDir,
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
for (let i = 0; i < RUNS; i++) {
  const before = load();
  const r = await once();
  console.log(`[bench words-ready] load average ${before} before, ${load()} after (2 cores)`);
  console.log(`[bench words-ready] service listening after ${r.listenMs.toFixed(0)} ms`);
  console.log(
    `[bench words-ready] first rhyme answered ${r.readyMs.toFixed(0)} ms after the service listened (goal <= ${GOAL_READY_MS}): sign-in ${(r.readyMs - r.lookupMs).toFixed(0)} ms, the lookup itself ${r.lookupMs.toFixed(0)} ms; next lookup ${r.second.toFixed(1)} ms`,
  );
  console.log(
    `[bench words-ready] service memory ${r.idleMb.toFixed(0)} MB before any lookup, ${r.loadedMb.toFixed(0)} MB with the word engine loaded: the word thread and engine add ${(r.loadedMb - r.idleMb).toFixed(0)} MB (goal <= ${GOAL_RSS_MB})`,
  );
  console.log(`[bench words-ready] first thesaurus lookup ${r.meaningMs.toFixed(0)} ms, service memory then ${r.meaningMb.toFixed(0)} MB`);
}

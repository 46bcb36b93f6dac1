// Load check of the substitute service: signs in many accounts and pushes song saves
// through the batch endpoint on loopback, as the desktop's sync engine does, then reads
// everything back. Prints throughput, latency percentiles and whether anything was lost.
//
//   npm --prefix service run bench            (50 accounts x 100 saves, SQLite)
//   ACCOUNTS=10 SAVES=40 BATCH=5 npm --prefix service run bench
//   DATABASE_URL=postgres://... npm --prefix service run bench
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import crypto from "node:crypto";
import { fileURLToPath } from "node:url";
import { createTRPCClient, httpBatchLink, superjson } from "../../service/test/benchClient.js";
import type { AppRouter } from "../../service/src/router.js";

const ACCOUNTS = Number(process.env.ACCOUNTS ?? 50);
const SAVES = Number(process.env.SAVES ?? 100);
const BATCH = Number(process.env.BATCH ?? 10);
const SONGS_PER_ACCOUNT = Math.max(1, Math.round(SAVES / 4));
const serviceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../service");

function percentile(sorted: number[], p: number): number {
  if (!sorted.length) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]!;
}

async function startServiceProcess(dataDir: string): Promise<{ url: string; stop: () => Promise<void> }> {
  const child = spawn(process.execPath, [...(process.env.BENCH_SERVER_NODE_ARGS ?? "").split(" ").filter(Boolean), "--import", "tsx", "src/main.ts"], {
    cwd: serviceDir,
    env: { ...process.env, PORT: "0", SONGLOFT_DATA_DIR: dataDir, SONGLOFT_REGISTRATIONS_PER_HOUR: "100000" },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const url = await new Promise<string>((resolve, reject) => {
    let out = "";
    child.stdout!.on("data", (d: Buffer) => {
      out += d.toString();
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m) resolve(m[1]!);
    });
    child.on("exit", (code) => reject(new Error(`service exited early (${code}): ${out}`)));
  });
  return {
    url,
    stop: () =>
      new Promise<void>((resolve) => {
        child.once("exit", () => resolve());
        child.kill("SIGTERM");
      }),
  };
}

const clientFor = (url: string, token?: string) =>
  createTRPCClient<AppRouter>({
    links: [
      httpBatchLink({
        url: `${url}/api/trpc`,
        transformer: superjson,
        maxItems: 1000,
        headers: () => ({
          ...(token ? { authorization: `Bearer ${token}` } : {}),
          "x-songloft-client": "desktop/1.0.0 (linux-x86_64; direct)",
        }),
      }),
    ],
  });

async function main() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-bench-"));
  const svc = await startServiceProcess(dataDir);
  try {
    console.log(`service: ${svc.url} (${process.env.DATABASE_URL ? "PostgreSQL" : "SQLite"}); ${ACCOUNTS} accounts x ${SAVES} saves, ${BATCH} saves per batch request`);

    const signInStart = performance.now();
    // Sign-ins from one address are limited while they are being checked, so they go in waves.
    const SIGN_IN_WAVE = 20;
    const signIn = async (i: number) => {
      const email = `bench${i}-${crypto.randomBytes(3).toString("hex")}@example.test`;
      const password = "bench password";
      const reg = await fetch(`${svc.url}/auth/register`, {
        method: "POST",
        headers: { "content-type": "application/x-www-form-urlencoded" },
        body: new URLSearchParams({ email, password }),
      });
      if (reg.status !== 201) throw new Error(`registration failed: ${reg.status}`);
      const { token } = await clientFor(svc.url).auth.login.mutate({ email, password });
      return { api: clientFor(svc.url, token), expected: new Map<string, string[]>() };
    };
    const accounts: Array<Awaited<ReturnType<typeof signIn>>> = [];
    for (let first = 0; first < ACCOUNTS; first += SIGN_IN_WAVE) {
      const wave = Array.from({ length: Math.min(SIGN_IN_WAVE, ACCOUNTS - first) }, (_, k) => signIn(first + k));
      accounts.push(...(await Promise.all(wave)));
    }
    const signInMs = performance.now() - signInStart;

    const latencies: number[] = [];
    const versionPreferences = { maxVersionsPerSong: 1000, autoPrune: true, minCharDiffForVersion: 0, minSecondsBetweenVersions: 0 };
    const start = performance.now();
    await Promise.all(
      accounts.map(async ({ api, expected }) => {
        const ids = Array.from({ length: SONGS_PER_ACCOUNT }, () => `song_${crypto.randomUUID()}`);
        const updatedAt = new Map<string, Date>();
        for (let done = 0; done < SAVES; done += BATCH) {
          const n = Math.min(BATCH, SAVES - done);
          const t0 = performance.now();
          // Saves issued in one turn share one POST, like the sync engine's flush.
          const ops = Array.from({ length: n }, (_, k) => {
            const save = done + k;
            const id = ids[save % ids.length]!;
            const lyrics = `save ${save} of ${id}\n${"la ".repeat(40)}`;
            expected.set(id, [...(expected.get(id) ?? []), lyrics]);
            return updatedAt.has(id) || save >= ids.length
              ? api.song.update.mutate({ id, data: { lyrics }, versionPreferences })
              : api.song.create.mutate({ id, title: `Song ${save}`, lyrics });
          });
          const stored = await Promise.all(ops);
          latencies.push(performance.now() - t0);
          for (const s of stored) updatedAt.set(s.id, s.updatedAt);
        }
      }),
    );
    const elapsed = performance.now() - start;

    // Nothing lost: every save is readable, as the song's lyrics or as one of its versions.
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

    latencies.sort((a, b) => a - b);
    const saves = ACCOUNTS * SAVES;
    console.log(`sign-in: ${ACCOUNTS} registrations + logins in ${(signInMs / 1000).toFixed(2)} s`);
    console.log(`saves: ${saves} in ${(elapsed / 1000).toFixed(2)} s = ${(saves / (elapsed / 1000)).toFixed(0)} saves/s over ${latencies.length} batch requests`);
    console.log(
      `batch latency ms: p50 ${percentile(latencies, 50).toFixed(1)}  p95 ${percentile(latencies, 95).toFixed(1)}  p99 ${percentile(latencies, 99).toFixed(1)}  max ${latencies.at(-1)!.toFixed(1)}`,
    );
    console.log(`read back: ${checked} saves checked, ${missing} missing`);
    if (missing > 0) process.exitCode = 1;
  } finally {
    await svc.stop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

await main();

// A save the service has answered survives the process being killed outright: the service runs
// as its own process, several accounts push saves, the process is killed (SIGKILL) while saves
// are in flight, and after a restart on the same data every answered save is in the history.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, type ChildProcess } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import crypto from "node:crypto";
import { fileURLToPath } from "node:url";
import superjson from "superjson";
import { createTRPCClient, httpBatchLink } from "@trpc/client";
import type { AppRouter } from "../src/router.js";
import { CURRENT_CLIENT, PG_ADMIN_URL, freshPgDatabase } from "./helpers.js";

const serviceDir = path.dirname(path.dirname(fileURLToPath(import.meta.url)));

async function startProcess(env: NodeJS.ProcessEnv): Promise<{ child: ChildProcess; url: string }> {
  const child = spawn(process.execPath, ["--import", "tsx", "src/main.ts"], {
    cwd: serviceDir,
    env: { ...process.env, ...env, PORT: "0", SONGLOFT_REGISTRATIONS_PER_HOUR: "1000" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  const url = await new Promise<string>((resolve, reject) => {
    const look = (d: Buffer) => {
      out += d.toString();
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m) resolve(m[1]!);
    };
    child.stdout!.on("data", look);
    child.stderr!.on("data", (d: Buffer) => (out += d.toString()));
    child.once("exit", (code) => reject(new Error(`service exited (${code}): ${out}`)));
  });
  return { child, url };
}

const clientFor = (url: string, token?: string) =>
  createTRPCClient<AppRouter>({
    links: [
      httpBatchLink({
        url: `${url}/api/trpc`,
        transformer: superjson,
        headers: () => ({ ...(token ? { authorization: `Bearer ${token}` } : {}), "x-songloft-client": CURRENT_CLIENT }),
      }),
    ],
  });

const everySave = { maxVersionsPerSong: 1000, autoPrune: true, minCharDiffForVersion: 0, minSecondsBetweenVersions: 0 };

test("every save answered before the process was killed is there after the restart", async () => {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-crash-"));
  const pgdb = PG_ADMIN_URL ? await freshPgDatabase() : null;
  const env = { SONGLOFT_DATA_DIR: dataDir, ...(pgdb ? { DATABASE_URL: pgdb.url } : {}) };
  let svc = await startProcess(env);
  try {
    const accounts = await Promise.all(
      Array.from({ length: 6 }, async (_, i) => {
        const email = `crash${i}-${crypto.randomBytes(3).toString("hex")}@example.test`;
        const password = "crash test password";
        const reg = await fetch(`${svc.url}/auth/register`, {
          method: "POST",
          headers: { "content-type": "application/x-www-form-urlencoded" },
          body: new URLSearchParams({ email, password }),
        });
        assert.equal(reg.status, 201);
        const { token } = await clientFor(svc.url).auth.login.mutate({ email, password });
        const api = clientFor(svc.url, token);
        const ids = [crypto.randomUUID(), crypto.randomUUID()].map((u) => `song_${u}`);
        for (const id of ids) await api.song.create.mutate({ id, title: "Crash", lyrics: "start" });
        return { token, ids, answered: new Map<string, string[]>(ids.map((id) => [id, []])) };
      }),
    );

    // Saves go out one after another per account, singly and in batches of three, until the kill.
    let killed = false;
    let answeredCount = 0;
    const api = accounts.map((a) => clientFor(svc.url, a.token));
    const pushing = accounts.map(async (a, k) => {
      for (let n = 0; !killed && n < 80; n++) {
        const saves = Array.from({ length: n % 2 ? 3 : 1 }, (_, j) => {
          const id = a.ids[(n + j) % a.ids.length]!;
          const lyrics = `save ${n}.${j} of account ${k}`;
          return api[k]!.song.update.mutate({ id, data: { lyrics }, versionPreferences: everySave }).then(() => {
            a.answered.get(id)!.push(lyrics);
            answeredCount++;
          });
        });
        // An unanswered save may or may not have landed; it is not counted.
        await Promise.allSettled(saves);
      }
    });
    while (answeredCount < 60) await new Promise((r) => setTimeout(r, 5));
    svc.child.kill("SIGKILL");
    killed = true;
    await new Promise((r) => svc.child.once("exit", r));
    await Promise.all(pushing);

    svc = await startProcess(env);
    let checked = 0;
    for (const a of accounts) {
      const after = clientFor(svc.url, a.token);
      for (const [id, lyrics] of a.answered) {
        const kept = new Set((await after.song.listVersions.query({ songId: id, limit: 100 })).items.map((v) => v.lyrics));
        for (const l of lyrics) {
          checked++;
          assert.ok(kept.has(l), `answered save "${l}" is in the history after the restart`);
        }
      }
    }
    assert.ok(checked >= 60, `checked ${checked} answered saves`);
  } finally {
    if (svc.child.exitCode === null && svc.child.signalCode === null) {
      svc.child.kill("SIGKILL");
      await new Promise((r) => svc.child.once("exit", r));
    }
    await pgdb?.drop();
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
});

// The compiled service, as `npm start` and the package run it: plain node on dist/main.mjs, no
// TypeScript loader, started on a free port with a scratch folder.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import crypto from "node:crypto";
import { fileURLToPath } from "node:url";
import superjson from "superjson";
import { createTRPCClient, httpBatchLink } from "@trpc/client";
import type { AppRouter } from "../src/router.js";
import { CURRENT_CLIENT, PG_ADMIN_URL, freshPgDatabase, newSongId } from "./helpers.js";

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));

test("the compiled service starts with plain node, loads the password hasher at the first sign-up, saves a song and rhymes from the install-time index", async () => {
  const built = spawnSync(process.execPath, ["scripts/build-service.mjs", "--if-stale"], { cwd: root, encoding: "utf8" });
  assert.equal(built.status, 0, built.stderr);
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-compiled-"));
  const pgdb = PG_ADMIN_URL ? await freshPgDatabase() : null;
  const { NODE_OPTIONS: _, ...env } = process.env;
  const child = spawn(process.execPath, [path.join(root, "dist", "main.mjs")], {
    // Anywhere but the service's folder: the bundle finds what it needs from where it is.
    cwd: os.tmpdir(),
    env: { ...env, PORT: "0", SONGLOFT_DATA_DIR: dataDir, ...(pgdb ? { DATABASE_URL: pgdb.url } : {}) },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  child.stdout!.on("data", (d: Buffer) => (out += d));
  child.stderr!.on("data", (d: Buffer) => (out += d));
  try {
    const url = await new Promise<string>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`not listening after 30 s:\n${out}`)), 30_000);
      child.stdout!.on("data", () => {
        const m = /listening on (http:\/\/\S+)/.exec(out);
        if (m) (clearTimeout(timer), resolve(m[1]!));
      });
      child.once("exit", (code) => reject(new Error(`exited (${code}):\n${out}`)));
    });
    const health = await fetch(`${url}/healthz`);
    assert.equal(health.status, 200);
    assert.deepEqual(await health.json(), { ok: true, database: pgdb ? "postgres" : "sqlite" });

    // The password hasher is native and some 6 MB: a service whose desktop signs in with its
    // stored session never loads it.
    const hasherLoaded = () => /argon2/.test(fs.readFileSync(`/proc/${child.pid}/maps`, "utf8"));
    assert.equal(hasherLoaded(), false);
    const email = `c${crypto.randomBytes(4).toString("hex")}@example.test`;
    const password = "correct horse battery";
    const reg = await fetch(`${url}/auth/register`, {
      method: "POST",
      headers: { "content-type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({ email, password }),
    });
    assert.equal(reg.status, 201, await reg.text());
    const client = (token?: string) =>
      createTRPCClient<AppRouter>({
        links: [
          httpBatchLink({
            url: `${url}/api/trpc`,
            transformer: superjson,
            headers: () => ({ ...(token ? { authorization: `Bearer ${token}` } : {}), "x-songloft-client": CURRENT_CLIENT }),
          }),
        ],
      });
    const { token } = await client().auth.login.mutate({ email, password });
    const api = client(token);
    assert.equal(hasherLoaded(), true);
    const id = newSongId();
    await api.song.create.mutate({ id, title: "Compiled", lyrics: "a line in the night" });
    assert.equal((await api.song.get.query({ id })).lyrics, "a line in the night");

    const rhymes = await api.rhyme.getAllSuggestions.query({ word: "night" });
    assert.ok(rhymes.perfect.some((r) => r.word === "light"), JSON.stringify(rhymes.perfect.slice(0, 5)));
    // The bundle is not the engine's sources; had it judged the index stale, the engine would
    // have been built in memory (seconds and some 270 MB) on every start.
    assert.match(out, /word thread ready: engine loaded in \d+ ms \(from the install-time index\)/);
    assert.doesNotMatch(out, /Error|failed/i);
  } finally {
    child.kill("SIGTERM");
    if (child.exitCode === null) await new Promise((r) => child.once("exit", r));
    fs.rmSync(dataDir, { recursive: true, force: true });
    await pgdb?.drop();
  }
});

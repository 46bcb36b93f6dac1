import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import path from "node:path";
import superjson from "superjson";
import { TRPCClientError } from "@trpc/client";
import { startTestService, newSongId, type TestService } from "./helpers.js";

const AUTHORITY_DELAY_MS = 400;

let home: TestService;
let slowAuthority: http.Server;
let t: TestService;

// A time-stamping authority that takes its time, as an outside one over a slow link does:
// it hands each request to the first service's own authority after a pause.
before(async () => {
  home = await startTestService();
  slowAuthority = http.createServer(async (req, res) => {
    const chunks: Buffer[] = [];
    for await (const c of req) chunks.push(c as Buffer);
    await new Promise((r) => setTimeout(r, AUTHORITY_DELAY_MS));
    const answer = await fetch(`${home.url}/tsa`, { method: "POST", headers: { "content-type": "application/timestamp-query" }, body: Buffer.concat(chunks) });
    res.writeHead(answer.status, { "content-type": "application/timestamp-reply" }).end(Buffer.from(await answer.arrayBuffer()));
  });
  await new Promise<void>((r) => slowAuthority.listen(0, "127.0.0.1", r));
  const { port } = slowAuthority.address() as { port: number };
  t = await startTestService({ tsaUrl: `http://127.0.0.1:${port}/tsa` }, { SONGLOFT_TSA_CA_FILE: path.join(home.dataDir, "tsa", "tsa-ca.pem") });
});
after(async () => {
  await t.close();
  await new Promise((r) => slowAuthority.close(r));
  await home.close();
});

const outcome = (r: PromiseSettledResult<unknown>) =>
  r.status === "fulfilled" ? "ok" : r.reason instanceof TRPCClientError ? `${(r.reason.data as { code: string }).code}: ${r.reason.message}` : String(r.reason);

test("mutations of one batch take effect in the order sent, behind a slow first member", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  await api.song.create.mutate({ id, title: "Ordered", lyrics: "first" });
  await api.song.update.mutate({ id, data: { lyrics: "second, long enough to count as a version" } });
  const [v2, v1] = (await api.song.listVersions.query({ songId: id })).items;
  assert.equal(v1!.versionNumber, 1);

  // Issued in one tick, so the client sends them as one batched request.
  const started = Date.now();
  const answers = await Promise.allSettled([
    api.timestamp.create.mutate({ songId: id, versionId: v1!.id }),
    api.song.deleteVersion.mutate({ songId: id, versionNumber: 1 }),
    api.song.update.mutate({ id, data: { lyrics: "third, written before the delete" }, baseUpdatedAt: null }),
    api.song.delete.mutate({ id }),
  ]);
  assert.deepEqual(answers.map(outcome), [
    "ok",
    "FORBIDDEN: A timestamped version cannot be deleted.",
    "ok",
    "ok",
  ]);
  assert.ok(Date.now() - started >= AUTHORITY_DELAY_MS, "the first member was the slow one");
  assert.equal((answers[2] as PromiseFulfilledResult<{ lyrics: string }>).value.lyrics, "third, written before the delete");

  const history = (await api.song.listVersions.query({ songId: id })).items;
  assert.deepEqual(
    history.map((v) => [v.versionNumber, Boolean(v.timestampedAt)]),
    [[3, false], [2, false], [1, true]],
    "the certified version survives and the update landed before the delete",
  );
  assert.equal(history[1]!.id, v2!.id);
  const bin = await api.trash.list.query();
  assert.deepEqual(bin.items.map((i) => i.id), [id]);
  assert.equal((await api.song.listChangedSince.query({ cursor: null })).tombstoned.includes(id), true);
});

test("a member the framework refuses does not hold up the rest of its batch", async () => {
  const { api, token } = await t.signUp();
  const id = newSongId();
  await api.song.create.mutate({ id, title: "Still applied", lyrics: "" });
  const body: Record<string, unknown> = {
    0: superjson.serialize({ id }),
    1: superjson.serialize({ id, data: { lyrics: "after an unknown member" } }),
    2: superjson.serialize({ id }),
  };
  const res = await fetch(`${t.url}/api/trpc/song.nope,song.update,song.delete?batch=1`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
    body: JSON.stringify(body),
    signal: AbortSignal.timeout(10_000),
  });
  const parts = (await res.json()) as Array<{ error?: { json: { data: { code: string } } }; result?: { data: { json: { lyrics?: string; trashed?: boolean } } } }>;
  assert.equal(parts[0]!.error?.json.data.code, "NOT_FOUND");
  assert.equal(parts[1]!.result?.data.json.lyrics, "after an unknown member");
  assert.equal(parts[2]!.result?.data.json.trashed, true);
});

test("a batch looks its session up once, but not past a member that ends it", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  await api.song.create.mutate({ id, title: "Signed in", lyrics: "one" });
  const ops = await Promise.allSettled([
    api.song.update.mutate({ id, data: { lyrics: "two" } }),
    api.auth.logout.mutate(),
    api.song.update.mutate({ id, data: { lyrics: "three" } }),
  ]);
  assert.deepEqual(ops.map(outcome), ["ok", "ok", "UNAUTHORIZED: Your session has ended. Please sign in again."]);

  const other = await t.signUp();
  const gone = await Promise.allSettled([
    other.api.user.deleteMyAccount.mutate({ password: other.password, confirm: true }),
    other.api.song.create.mutate({ id: newSongId(), title: "Orphan", lyrics: "none" }),
  ]);
  assert.deepEqual(gone.map(outcome), ["ok", "UNAUTHORIZED: Your session has ended. Please sign in again."]);
});

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import superjson from "superjson";
import { startTestService, rpcError, newSongId, CURRENT_CLIENT, type TestService } from "./helpers.js";

let t: TestService;
let token: string;
before(async () => {
  t = await startTestService({ minClientVersion: "1.4.0" });
  token = (await t.signUp()).token;
});
after(() => t.close());

const auth = () => ({ authorization: `Bearer ${token}`, "x-songloft-client": CURRENT_CLIENT });
const enc = (v: unknown) => superjson.serialize(v);

test("two queries travel in one GET and answer one element each, in order", async () => {
  const input = JSON.stringify({ 0: enc(undefined), 1: enc({ cursor: null }) });
  const res = await fetch(`${t.url}/api/trpc/sync.sessionInfo,song.listChangedSince?batch=1&input=${encodeURIComponent(input)}`, { headers: auth() });
  assert.equal(res.status, 200);
  const body = (await res.json()) as Array<{ result: { data: { json: any; meta?: any } } }>;
  assert.equal(body.length, 2);
  const session = superjson.deserialize<{ userId: string; serverNow: number }>(body[0]!.result.data);
  assert.match(session.userId, /^usr_/);
  const changes = superjson.deserialize<{ changed: unknown[]; nextCursor: string }>(body[1]!.result.data);
  assert.deepEqual(changes.changed, []);
  assert.equal(typeof changes.nextCursor, "string");
});

test("mutations travel in one POST; a failing one does not spoil its neighbour", async () => {
  const id = newSongId();
  const body = JSON.stringify({
    0: enc({ id, title: "Batch", lyrics: "one" }),
    1: enc({ id: "song_missing", data: { title: "x" } }),
  });
  const res = await fetch(`${t.url}/api/trpc/song.create,song.update?batch=1`, {
    method: "POST",
    headers: { ...auth(), "content-type": "application/json" },
    body,
  });
  const answer = (await res.json()) as any[];
  assert.equal(answer.length, 2);
  const created = superjson.deserialize<{ id: string; updatedAt: Date }>(answer[0].result.data);
  assert.equal(created.id, id);
  assert.ok(created.updatedAt instanceof Date, "dates arrive as dates");
  const err = superjson.deserialize<{ code: number; message: string; data: { code: string } }>(answer[1].error);
  assert.equal(typeof err.code, "number");
  assert.equal(err.data.code, "NOT_FOUND");
  assert.equal(err.message, "Song not found.");
});

test("error shape: numeric code, readable message and data.code, without stack traces", async () => {
  const res = await fetch(`${t.url}/api/trpc/song.list?batch=1&input=${encodeURIComponent(JSON.stringify({ 0: enc(undefined) }))}`, {
    headers: { "x-songloft-client": CURRENT_CLIENT },
  });
  const [el] = (await res.json()) as any[];
  const err = superjson.deserialize<any>(el.error);
  assert.equal(err.data.code, "UNAUTHORIZED");
  assert.equal(typeof err.code, "number");
  assert.equal(err.data.stack, undefined);
});

test("bad input is refused with a clear error and stores nothing", async (ctx) => {
  const api = t.client({ token });
  const id = newSongId();
  const cases: Array<[string, unknown]> = [
    ["oversize title", { id, title: "x".repeat(256), lyrics: "" }],
    ["oversize lyrics", { id, title: "t", lyrics: "x".repeat(1_000_001) }],
    ["wrong type", { id, title: 42, lyrics: "" }],
    ["bpm out of range", { id, title: "t", lyrics: "", bpm: 12 }],
    ["unknown member", { id, title: "t", lyrics: "", owner: "someone" }],
    ["bad id", { id: "has spaces", title: "t", lyrics: "" }],
  ];
  for (const [name, input] of cases) {
    await ctx.test(name, async () => {
      const e = await rpcError(api.song.create.mutate(input as any));
      assert.equal(e.code, "BAD_REQUEST");
      assert.match(e.message, /^Invalid input/);
    });
  }
  const ids = (await api.song.list.query()).map((s) => s.id);
  assert.ok(!ids.includes(id));
});

test("__proto__ keys are refused, in JSON members and in envelope paths", async () => {
  const id = newSongId();
  const raw = `{"0":{"json":{"id":"${id}","title":"t","lyrics":"","metronomeSettings":{"__proto__":{"polluted":true}}}}}`;
  const res = await fetch(`${t.url}/api/trpc/song.create?batch=1`, {
    method: "POST",
    headers: { ...auth(), "content-type": "application/json" },
    body: raw,
  });
  const [el] = (await res.json()) as any[];
  assert.equal(el.error.json.data.code, "BAD_REQUEST");
  const viaMeta = JSON.stringify({
    0: { json: { id, title: "t", lyrics: "", metronomeSettings: { a: "2020-01-01T00:00:00.000Z" } }, meta: { values: { "__proto__.polluted": ["Date"] }, v: 1 } },
  });
  const res2 = await fetch(`${t.url}/api/trpc/song.create?batch=1`, {
    method: "POST",
    headers: { ...auth(), "content-type": "application/json" },
    body: viaMeta,
  });
  const [el2] = (await res2.json()) as any[];
  assert.ok(el2.error, "a meta path through __proto__ must fail");
  assert.equal(({} as any).polluted, undefined);
  const ids = (await t.client({ token }).song.list.query()).map((s) => s.id);
  assert.ok(!ids.includes(id));
});

test("malformed envelopes fail cleanly", async () => {
  const post = (body: string, type = "application/json") =>
    fetch(`${t.url}/api/trpc/song.create?batch=1`, { method: "POST", headers: { ...auth(), "content-type": type }, body });
  for (const body of ["{not json", "[1,2]", '{"0":{"json":"a string"}}', '{"0":null}']) {
    const res = await post(body);
    assert.ok(res.status >= 400 && res.status < 500, `${body} answered ${res.status}`);
    const answer = (await res.json()) as any;
    const el = Array.isArray(answer) ? answer[0] : answer;
    assert.ok(el.error, `${body} must answer an error`);
    assert.equal(typeof el.error.json.code, "number");
  }
  // A query sent as POST is not run.
  const wrongMethod = await fetch(`${t.url}/api/trpc/song.list?batch=1`, { method: "POST", headers: { ...auth(), "content-type": "application/json" }, body: "{}" });
  assert.equal(wrongMethod.status, 405);
});

test("a minimum client version refuses older clients and clients that do not identify as the desktop app", async () => {
  const cases: Array<[string | null, boolean]> = [
    ["desktop/1.3.9 (linux-x86_64; direct)", false],
    ["desktop/1.4.0-beta.2 (linux-x86_64; beta)", false],
    ["desktop/1.4.0 (linux-x86_64; direct)", true],
    ["desktop/2.0.0 (linux-x86_64; direct)", true],
    // Leaving the header out or bending it must not get past the minimum.
    [null, false],
    ["Desktop/2.0.0 (linux-x86_64; direct)", false],
    ["DESKTOP/2.0.0 (linux-x86_64; direct)", false],
    ["mobile/2.0.0 (linux-x86_64; direct)", false],
    ["desktop/2.0.0", false],
    ["", false],
  ];
  for (const [header, passes] of cases) {
    const api = t.client({ token, clientHeader: header });
    if (passes) {
      await api.song.list.query();
    } else {
      const e = await rpcError(api.song.list.query());
      assert.equal(e.code, "PRECONDITION_REQUIRED", String(header));
      assert.match(e.message, /no longer supported\. Please update to 1\.4\.0 or later\./);
    }
  }
  // Without a minimum, nobody is asked who they are.
  const open = await startTestService();
  try {
    const { token: tk } = await open.signUp();
    await open.client({ token: tk, clientHeader: null }).song.list.query();
  } finally {
    await open.close();
  }
});

test("CORS: the app's origins pass a preflight, others do not", async () => {
  for (const origin of ["songloft://main", "http://127.0.0.1:5173", "http://localhost:5173"]) {
    const res = await fetch(`${t.url}/api/trpc/song.list`, {
      method: "OPTIONS",
      headers: { origin, "access-control-request-method": "GET", "access-control-request-headers": "authorization,x-songloft-client" },
    });
    assert.equal(res.status, 204, origin);
    assert.equal(res.headers.get("access-control-allow-origin"), origin);
    assert.match(res.headers.get("access-control-allow-headers") ?? "", /authorization, content-type, x-songloft-client/);
  }
  const bad = await fetch(`${t.url}/api/trpc/song.list`, { method: "OPTIONS", headers: { origin: "http://evil.test" } });
  assert.equal(bad.status, 403);
  assert.equal(bad.headers.get("access-control-allow-origin"), null);
  const get = await fetch(`${t.url}/api/trpc/auth.oauthProviders?batch=1&input=%7B%7D`, { headers: { origin: "songloft://main" } });
  assert.equal(get.headers.get("access-control-allow-origin"), "songloft://main");
});

test("the origin list is a setting", async () => {
  const other = await startTestService({}, { SONGLOFT_CORS_ORIGINS: "http://127.0.0.1:4444" });
  try {
    const ok = await fetch(`${other.url}/api/trpc/song.list`, { method: "OPTIONS", headers: { origin: "http://127.0.0.1:4444" } });
    assert.equal(ok.status, 204);
    const dev = await fetch(`${other.url}/api/trpc/song.list`, { method: "OPTIONS", headers: { origin: "http://localhost:5173" } });
    assert.equal(dev.status, 403);
  } finally {
    await other.close();
  }
});

test("a long GET batch is served: the client sets no limit on operations or URL length", async () => {
  const api = t.client({ token });
  const ids = Array.from({ length: 400 }, newSongId);
  const answers = await Promise.allSettled(ids.map((id) => api.song.get.query({ id })));
  assert.equal(answers.length, 400);
  for (const a of answers) {
    assert.equal(a.status, "rejected");
    assert.equal((a as PromiseRejectedResult).reason.data.code, "NOT_FOUND");
  }
});

test("an oversize request body is refused in the error shape before it is decoded", async () => {
  const small = await startTestService({ maxBodyBytes: 4096 });
  try {
    const { token: tk } = await small.signUp();
    const body = JSON.stringify({ 0: enc({ id: newSongId(), title: "t", lyrics: "x".repeat(5000) }) });
    const res = await fetch(`${small.url}/api/trpc/song.create?batch=1`, {
      method: "POST",
      headers: { authorization: `Bearer ${tk}`, "content-type": "application/json" },
      body,
    });
    assert.equal(res.status, 413);
    const [el] = (await res.json()) as any[];
    assert.equal(el.error.json.data.code, "PAYLOAD_TOO_LARGE");
    assert.equal(typeof el.error.json.code, "number");
    assert.deepEqual(await small.client({ token: tk }).song.list.query(), []);
  } finally {
    await small.close();
  }
});

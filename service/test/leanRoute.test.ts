// Mutations sent by POST take the service's direct route; anything else is left to the RPC
// framework. Every request here is sent twice: once as a client sends it, and once with an extra
// query member that the framework ignores and the direct route does not take, so the framework
// answers it. Apart from how the body is framed, the two answers must be the same.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import superjson from "superjson";
import { startTestService, newSongId, CURRENT_CLIENT, type TestService } from "./helpers.js";

let t: TestService;
let token: string;
let otherToken: string;
before(async () => {
  t = await startTestService({ minClientVersion: "1.4.0" });
  token = (await t.signUp()).token;
  otherToken = (await t.signUp()).token;
});
after(() => t.close());

const enc = (v: unknown) => superjson.serialize(v);

interface Answer {
  status: number;
  type: string | null;
  vary: string | null;
  framed: "length" | "chunked";
  body: string;
}

async function send(path: string, body: string | null, headers: Record<string, string>, query: string): Promise<Answer> {
  const res = await fetch(`${t.url}/api/trpc/${path}${query}`, {
    method: "POST",
    headers: { "content-type": "application/json", "x-songloft-client": CURRENT_CLIENT, ...headers },
    ...(body === null ? {} : { body }),
  });
  return {
    status: res.status,
    type: res.headers.get("content-type"),
    vary: res.headers.get("vary"),
    framed: res.headers.get("content-length") !== null ? "length" : "chunked",
    // Times and version ids differ between the two sends.
    body: (await res.text()).replace(/\d{4}-\d\d-\d\dT[\d:.]+Z/g, "<time>").replace(/ver_[A-Za-z0-9_-]+/g, "<ver>"),
  };
}

/** The direct route's answer and the framework's, to the same request. */
async function both(path: string, body: string | null, headers: Record<string, string> = {}, batch = true) {
  const lean = await send(path, body, headers, batch ? "?batch=1" : "");
  const framework = await send(path, body, headers, batch ? "?batch=1&via=framework" : "?via=framework");
  return { lean, framework };
}

const bearer = (tk = token) => ({ authorization: `Bearer ${tk}` });

test("the direct route answers what the framework answers", async (ctx) => {
  // A song each send may update, one that sits in Recently Deleted, and one of another account.
  const api = t.client({ token });
  const live = newSongId();
  const trashed = newSongId();
  await api.song.create.mutate({ id: live, title: "Live", lyrics: "a" });
  await api.song.create.mutate({ id: trashed, title: "Gone", lyrics: "b" });
  await api.song.delete.mutate({ id: trashed });
  const foreign = newSongId();
  await t.client({ token: otherToken }).song.create.mutate({ id: foreign, title: "Theirs", lyrics: "c" });

  const update = (id: string, data: unknown) => enc({ id, data, versionPreferences: { minCharDiffForVersion: 0, minSecondsBetweenVersions: 0 } });
  // A value that names itself as its own member: a cycle, refused before any procedure runs.
  const cyclic = { json: { id: live, data: { metronomeSettings: { self: null } } }, meta: { referentialEqualities: { "data.metronomeSettings": ["data.metronomeSettings.self"] }, v: 1 } };
  const cases: Array<[string, string, string | null, Record<string, string>, boolean?]> = [
    ["one update", "song.update", JSON.stringify({ 0: update(live, { lyrics: "one" }) }), bearer()],
    ["success beside failures (mixed statuses)", "song.update,song.update,song.update", JSON.stringify({
      0: update(live, { lyrics: "two" }), 1: update(trashed, { lyrics: "x" }), 2: update(foreign, { lyrics: "x" }),
    }), bearer()],
    ["invalid input", "song.update", JSON.stringify({ 0: update(live, { title: "t".repeat(300) }) }), bearer()],
    ["unknown member", "song.create", JSON.stringify({ 0: enc({ id: newSongId(), title: "t", lyrics: "", owner: "me" }) }), bearer()],
    ["no session", "song.update,song.delete", JSON.stringify({ 0: update(live, { lyrics: "z" }), 1: enc({ id: live }) }), {}],
    ["ended session", "song.update", JSON.stringify({ 0: update(live, { lyrics: "z" }) }), bearer("not-a-token")],
    ["outdated client", "song.update", JSON.stringify({ 0: update(live, { lyrics: "z" }) }), { ...bearer(), "x-songloft-client": "desktop/1.0.0 (linux-x86_64; direct)" }],
    ["unreadable JSON", "song.update,song.update", "{ not json", bearer()],
    ["batch input not an object", "song.update", JSON.stringify([update(live, { lyrics: "z" })]), bearer()],
    ["empty body", "song.update", null, bearer()],
    ["member without input", "song.update,song.update", JSON.stringify({ 1: update(live, { lyrics: "three" }) }), bearer()],
    ["a refused envelope spoils the whole batch", "song.update,song.update", JSON.stringify({
      0: update(live, { lyrics: "four" }),
      1: cyclic,
    }), bearer()],
    ["forbidden key", "song.update", JSON.stringify({ 0: { json: { id: live, data: { ["__proto__"]: { x: 1 } } } } }), bearer()],
    ["not batched", "song.update", JSON.stringify(update(live, { lyrics: "five" })), bearer(), false],
    ["not batched, invalid", "song.update", JSON.stringify(update("bad id", {})), bearer(), false],
  ];
  for (const [name, path, body, headers, batch] of cases) {
    await ctx.test(name, async () => {
      const { lean, framework } = await both(path, body, headers, batch ?? true);
      assert.equal(lean.framed, "length", "the direct route answered");
      assert.equal(framework.framed, "chunked", "the framework answered");
      assert.deepEqual({ ...lean, framed: null }, { ...framework, framed: null });
    });
  }
  // The saves above landed once per send: the last one is what the song holds.
  const song = await api.song.get.query({ id: live });
  assert.equal(song.lyrics, "five");
});

test("requests the direct route does not take reach the framework", async (ctx) => {
  const cases: Array<[string, string, string, Record<string, string>]> = [
    ["a query sent by POST", "song.list", "?batch=1", bearer()],
    ["a query beside a mutation", "song.list,song.delete", "?batch=1", bearer()],
    ["an unknown procedure", "song.nothing", "?batch=1", bearer()],
    ["a form instead of JSON", "song.delete", "?batch=1", { ...bearer(), "content-type": "application/x-www-form-urlencoded" }],
  ];
  for (const [name, path, query, headers] of cases) {
    await ctx.test(name, async () => {
      const a = await send(path, JSON.stringify({ 0: enc({ id: newSongId() }) }), headers, query);
      assert.equal(a.framed, "chunked");
      assert.ok(a.status >= 400, `refused (${a.status})`);
    });
  }
});

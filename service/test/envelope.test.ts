import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import superjson from "superjson";
import { startTestService, rpcError, newSongId, CURRENT_CLIENT, type TestService } from "./helpers.js";

let t: TestService;
let token: string;
let api: Awaited<ReturnType<TestService["signUp"]>>["api"];
before(async () => {
  t = await startTestService();
  ({ token, api } = await t.signUp());
});
after(() => t.close());

const FEEDBACK = { category: "bug", message: "", diagnostics: { platform: "linux", appVersion: "1.0.0" } };

/** Posts a raw batch body and returns the status, the elapsed time and each element's error. */
async function post(paths: string, body: unknown, opts: { token?: string } = {}) {
  const started = performance.now();
  const res = await fetch(`${t.url}/api/trpc/${paths}?batch=1`, {
    method: "POST",
    headers: {
      "content-type": "application/json",
      "x-songloft-client": CURRENT_CLIENT,
      ...(opts.token ? { authorization: `Bearer ${opts.token}` } : {}),
    },
    body: typeof body === "string" ? body : JSON.stringify(body),
  });
  const answer = (await res.json()) as Array<{ error?: { json: { message: string; code: number; data: { code: string } } }; result?: unknown }>;
  return { status: res.status, ms: performance.now() - started, answer };
}

/** Milliseconds a health check fired `delay` ms after `during` starts takes to answer. */
async function healthLatency(during: Promise<unknown>, delay = 20): Promise<number> {
  await new Promise((r) => setTimeout(r, delay));
  const started = performance.now();
  const res = await fetch(`${t.url}/healthz`);
  assert.equal(res.status, 200);
  const ms = performance.now() - started;
  await during;
  return ms;
}

// Each level's `b` is declared to be the same object as its `a`: 26 levels of JSON stand for
// 2^26 copies of the leaf once walked as a tree.
function doublingEnvelope(levels: number) {
  let message: unknown = "leaf";
  for (let i = 0; i < levels; i++) message = { a: message, b: null };
  const refs: Record<string, string[]> = {};
  for (let k = levels - 1; k >= 0; k--) {
    const at = ["message", ...Array(k).fill("a")].join(".");
    refs[`${at}.a`] = [`${at}.b`];
  }
  return { 0: { json: { ...FEEDBACK, message }, meta: { referentialEqualities: refs, v: 1 } } };
}

const REFERENCES_TEXT = "Invalid input — the shared values it names do not match what it carries.";
const DEPTH_TEXT = "Invalid input — values may be nested at most 200 levels deep.";
const UNDECODABLE_TEXT = "Invalid input — the request could not be decoded.";

test("an envelope whose shared references multiply the input is refused at once, without stalling other requests", async () => {
  const body = doublingEnvelope(26);
  assert.ok(JSON.stringify(body).length < 4096, "a few kilobytes");
  const crafted = post("feedback.submit", body);
  const health = await healthLatency(crafted);
  const { status, ms, answer } = await crafted;
  assert.ok(ms < 2000, `refused after ${ms.toFixed(0)} ms`);
  assert.ok(health < 2000, `the health check waited ${health.toFixed(0)} ms`);
  assert.equal(status, 400);
  assert.equal(answer[0]!.error!.json.data.code, "BAD_REQUEST");
  assert.equal(answer[0]!.error!.json.message, REFERENCES_TEXT);
  assert.equal((await t.svc.deps.db.selectFrom("feedback").select("id").execute()).length, 0, "nothing was stored");
});

test("shared references: cycles and stand-ins are refused; a real client's shared objects pass", async (ctx) => {
  const refused: Array<[string, string, unknown]> = [
    // The root's own path put inside itself.
    ["a cycle through the root", "feedback.submit", { 0: { json: { ...FEEDBACK, message: "m", loop: null }, meta: { referentialEqualities: [["loop"]], v: 1 } } }],
    ["a cycle below the root", "feedback.submit", { 0: { json: { ...FEEDBACK, message: { self: null } }, meta: { referentialEqualities: { message: ["message.self"] }, v: 1 } } }],
    // Preferences take any object: one small one named as standing in at a thousand empty places.
    [
      "copies the body never carried",
      "user.updatePreferences",
      { 0: { json: { pad: [{ x: [1, 2, 3, 4, 5, 6, 7, 8] }, ...Array(999).fill(null)] }, meta: { referentialEqualities: { "pad.0": Array.from({ length: 999 }, (_, i) => `pad.${i + 1}`) }, v: 1 } } },
    ],
  ];
  for (const [name, path, body] of refused) {
    await ctx.test(name, async () => {
      const { status, answer } = await post(path, body, { token });
      assert.equal(status, 400);
      assert.equal(answer[0]!.error!.json.message, REFERENCES_TEXT);
    });
  }
  assert.equal((await api.user.getProfile.query()).preferences, null, "nothing was stored");
  await ctx.test("the same object at several paths, as the client library sends it", async () => {
    const accents = [1, 0, 0.5, 0];
    const settings = { bpm: 90, accents, again: accents, nested: { accents } };
    const sent = superjson.serialize({ id: newSongId(), title: "Shared", lyrics: "", metronomeSettings: settings });
    assert.ok(sent.meta?.referentialEqualities, "the library names the shared array");
    const created = await api.song.create.mutate({ id: (sent.json as { id: string }).id, title: "Shared", lyrics: "", metronomeSettings: settings });
    assert.deepEqual(created.metronomeSettings, { bpm: 90, accents, again: accents, nested: { accents } });
  });
});

test("inputs the decoder cannot take are refused in our own words, never the library's or the runtime's", async (ctx) => {
  // Written as text: serialising it here would overflow this process's own stack.
  const deep = `{"0":{"json":{"category":"bug","message":${"[".repeat(10_000)}1${"]".repeat(10_000)}}}}`;
  const cases: Array<[string, string, unknown, string]> = [
    ["a big integer that is not a number", "feedback.submit", { 0: { json: { ...FEEDBACK, message: "l" }, meta: { values: { message: ["bigint"] }, v: 1 } } }, UNDECODABLE_TEXT],
    ["an unknown class", "feedback.submit", { 0: { json: { ...FEEDBACK, message: {} }, meta: { values: { message: [["class", "Widget"]] }, v: 1 } } }, UNDECODABLE_TEXT],
    ["an unknown type tag", "feedback.submit", { 0: { json: { ...FEEDBACK, message: "x" }, meta: { values: { message: ["widget"] }, v: 1 } } }, UNDECODABLE_TEXT],
    ["an envelope that is not an object", "feedback.submit", { 0: "text" }, UNDECODABLE_TEXT],
    ["ten thousand levels of nesting", "feedback.submit", deep, DEPTH_TEXT],
  ];
  for (const [name, path, body, text] of cases) {
    await ctx.test(name, async () => {
      const { status, answer } = await post(path, body);
      assert.equal(status, 400);
      const err = answer[0]!.error!.json;
      assert.equal(err.data.code, "BAD_REQUEST");
      assert.equal(err.message, text);
    });
  }
  await ctx.test("framework refusals are answered in our words too", async () => {
    const notAnObject = await post("feedback.submit", "[1,2]");
    assert.equal(notAnObject.answer[0]!.error!.json.message, "Invalid input — the request could not be read.");
    const unknown = await post("song.nope", { 0: superjson.serialize({}) }, { token });
    assert.equal(unknown.answer[0]!.error!.json.message, "There is no such procedure.");
  });
});

test("an object nested 100 levels deep is accepted and stored as sent; past the limit it is refused for its depth", async () => {
  const nest = (levels: number) => {
    let v: Record<string, unknown> = { leaf: "here" };
    for (let i = 1; i < levels; i++) v = { down: v };
    return v;
  };
  const prefs = { general: { autoSave: true }, scratch: nest(100) };
  await api.user.updatePreferences.mutate(prefs);
  assert.deepEqual((await api.user.getProfile.query()).preferences, prefs);
  const e = await rpcError(api.user.updatePreferences.mutate({ scratch: nest(200) }));
  assert.equal(e.code, "BAD_REQUEST");
  assert.equal(e.message, DEPTH_TEXT);
});

test("a lone surrogate is stored as U+FFFD, and the answer is what was stored", async () => {
  const odd = (s: string) => `${s} \uD83C end \uDFB5 and a real pair 🎵`;
  const clean = (s: string) => `${s} \uFFFD end \uFFFD and a real pair 🎵`;

  const id = newSongId();
  const song = { title: odd("Title"), lyrics: odd("Lyrics"), key: odd("Am"), genre: odd("folk"), metronomeSettings: { [odd("k")]: odd("v") } };
  const created = await api.song.create.mutate({ id, ...song });
  const updated = await api.song.update.mutate({ id, data: { lyrics: odd("Second") } });
  const project = await api.project.create.mutate({ name: odd("Album"), type: "album", description: odd("About") });
  const word = await api.wordbank.create.mutate({ word: odd("word"), notes: odd("note"), tags: [odd("tag")] });
  await t.restart();
  const stored = await api.song.get.query({ id });
  const storedProject = await api.project.getById.query({ id: project.id });
  const storedWord = (await api.wordbank.list.query()).find((w) => w.id === word.id)!;

  const expectSong = { title: clean("Title"), lyrics: clean("Lyrics"), key: clean("Am"), genre: clean("folk"), metronomeSettings: { [clean("k")]: clean("v") } };
  for (const field of ["title", "key", "genre", "metronomeSettings"] as const) {
    for (const [name, seen] of [["create answered", created], ["update answered", updated], ["read back", stored]] as const) {
      assert.deepEqual(seen[field], expectSong[field], `${field}: ${name}`);
    }
  }
  assert.equal(created.lyrics, clean("Lyrics"));
  assert.equal(updated.lyrics, clean("Second"));
  assert.equal(stored.lyrics, clean("Second"));
  assert.deepEqual([project.name, project.description], [clean("Album"), clean("About")]);
  assert.deepEqual([storedProject.name, storedProject.description], [clean("Album"), clean("About")]);
  assert.deepEqual([word.word, word.notes, word.tags], [clean("word"), clean("note"), [clean("tag")]]);
  assert.deepEqual([storedWord.word, storedWord.notes, storedWord.tags], [clean("word"), clean("note"), [clean("tag")]]);
});

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startOpenAiFake, textOf, type OpenAiFake, type ChatRequestBody } from "../../tests/fakes/openai-compatible.mjs";
import { startTestService, rpcError, type TestService } from "./helpers.js";
import { loadConfig } from "../src/config.js";

const KEY = "sk-test-9f8e7d6c5b4a39281706";
const NOT_CONFIGURED = "The writing assistant is not configured on this service";

let fake: OpenAiFake;
let t: TestService;

const aiEnv = (extra: Record<string, string> = {}) => ({
  SONGLOFT_AI_BASE_URL: fake.baseUrl,
  SONGLOFT_AI_API_KEY: KEY,
  SONGLOFT_AI_MODEL: "writer-7b",
  SONGLOFT_AI_VISION_MODEL: "reader-vl",
  SONGLOFT_AI_TIMEOUT_MS: "1500",
  ...extra,
});

before(async () => {
  fake = await startOpenAiFake({ apiKey: KEY, models: ["writer-7b", "reader-vl"] });
  t = await startTestService({}, aiEnv());
});
after(async () => {
  await t.close();
  await fake.close();
});

/** The last chat request the fake received: its system text, user text and whole body. */
function lastChat(): { system: string; user: string; body: ChatRequestBody; auth: unknown } {
  const r = fake.chats().at(-1);
  assert.ok(r, "the backend was asked");
  const msgs = r.body.messages;
  return {
    system: msgs.filter((m) => m.role === "system").map((m) => textOf(m.content)).join("\n"),
    user: msgs.filter((m) => m.role === "user").map((m) => textOf(m.content)).join("\n"),
    body: r.body,
    auth: r.headers.authorization,
  };
}

const LYRICS = "[Verse 1]\nStreetlights hum on Mercer Lane\nI count the windows in the rain\n\n[Chorus]\nHold on, hold on";

test("each procedure sends the song's context to the model and answers the parsed result", async () => {
  const { api } = await t.signUp();
  fake.reset();

  fake.reply("Sure! Here are five:\n1. The gutters sing a borrowed tune\n2. \n3. My coat still smells of you\n4. A bus sighs past the station\n5. I leave the porch light on\nHope that helps!");
  const panel = await api.ai.suggestLine.mutate({ lyrics: LYRICS, genre: "Indie folk", key: "D minor", bpm: 72, tone: "introspective", preferredLanguage: "English" });
  assert.deepEqual(panel.suggestions, ["The gutters sing a borrowed tune", "My coat still smells of you", "A bus sighs past the station", "I leave the porch light on"]);
  let c = lastChat();
  assert.equal(c.auth, `Bearer ${KEY}`);
  assert.equal(c.body.model, "writer-7b");
  for (const s of ["I count the windows in the rain", "Indie folk", "D minor", "72 BPM", "introspective", "Write in English"]) assert.ok(c.user.includes(s), `suggestLine sends ${s}`);

  // Inline, completing a line: the model repeats the start; the writer gets only what follows, after a space.
  fake.reply("1. I walked alone down Mercer Lane\n2. ...through the rain\n3. into the dark");
  const inline = await api.ai.suggestLine.mutate({
    lyrics: LYRICS + "\nI walked alone",
    genre: "Indie folk",
    tone: "natural",
    songId: "song_1",
    mode: "complete-line",
    partialLine: "I walked alone",
    cursorContext: { before: ["Hold on, hold on"], after: ["[Bridge]"], section: "chorus" },
  });
  assert.deepEqual(inline.suggestions, [" down Mercer Lane", " through the rain", " into the dark"]);
  c = lastChat();
  for (const s of ['started this line: "I walked alone"', "in the chorus", "Lines just above the cursor:\nHold on, hold on", "Lines just below the cursor:\n[Bridge]"]) assert.ok(c.user.includes(s), `inline sends ${s}`);
  assert.ok(!c.user.includes("Key:"), "unset metadata is left out");

  fake.reply("**Bridge**\nThe map was wrong, the road was right\nWe drove until the morning light");
  const section = await api.ai.generateSection.mutate({ sectionType: "bridge", existingLyrics: LYRICS, genre: "Indie folk", key: "D minor", bpm: 72, tone: "dark" });
  assert.equal(section.section, "The map was wrong, the road was right\nWe drove until the morning light");
  c = lastChat();
  for (const s of ["new bridge", "Mercer Lane", "dark", "D minor"]) assert.ok(c.user.includes(s), `generateSection sends ${s}`);

  fake.reply("Here's your song:\n```\nVerse 1:\nA\n\nChorus:\nB\n\n**Verse 2**\nC\n```\nEnjoy!");
  const song = await api.ai.generateSong.mutate({ title: "Mercer Lane", genre: "", mood: "", theme: "", structure: ["verse", "chorus", "verse", "chorus", "bridge", "chorus"], preferredLanguage: "" });
  assert.equal(song.song, "[Verse 1]\nA\n\n[Chorus]\nB\n\n[Verse 2]\nC");
  c = lastChat();
  for (const s of ["Genre: pop", "Mood: emotional", "Theme: love", "verse, chorus, verse, chorus, bridge, chorus", "Title: Mercer Lane"]) assert.ok(c.user.includes(s), `generateSong sends ${s}`);
  assert.ok(!c.user.includes("style of"), "an empty style is left out");

  fake.reply("## What works\n- **I count the windows** is vivid");
  const fb = await api.ai.feedback.mutate({ lyrics: LYRICS, title: "Mercer Lane", genre: "Indie folk", key: "D minor", bpm: 72 });
  assert.equal(fb.feedback, "## What works\n- **I count the windows** is vivid");
  assert.ok(lastChat().user.includes("Title: Mercer Lane"));

  fake.reply("Try an **ABAB** scheme.");
  const history = [
    { role: "user" as const, content: "What rhymes with lane?" },
    { role: "assistant" as const, content: "rain, chain, again" },
    { role: "user" as const, content: "And a rhyme scheme?" },
  ];
  const chat = await api.ai.chat.mutate({ messages: history, genre: "Indie folk", key: "D minor", bpm: 72, currentLyrics: LYRICS.slice(-20) });
  assert.equal(chat.reply, "Try an **ABAB** scheme.");
  c = lastChat();
  assert.deepEqual(c.body.messages.slice(1).map((m) => [m.role, m.content]), history.map((m) => [m.role, m.content]), "the history goes in order after the instructions");
  assert.ok(c.system.includes(LYRICS.slice(-20)) && c.system.includes("Indie folk"));

  fake.reply("```\nStreetlights hum\non Mercer Lane\n```");
  const png = Buffer.from("89504e470d0a1a0a0000000d49484452", "hex").toString("base64");
  const image = await api.ai.transcribeImage.mutate({ imageBase64: png, mimeType: "image/png" });
  assert.equal(image.text, "Streetlights hum\non Mercer Lane");
  c = lastChat();
  assert.equal(c.body.model, "reader-vl", "photos go to the vision model");
  const parts = c.body.messages.at(-1)!.content as { type: string; image_url?: { url: string } }[];
  assert.equal(parts.find((p) => p.type === "image_url")?.image_url?.url, `data:image/png;base64,${png}`);

  fake.reply('{"metaphors": ["grief is a house with no doors"], "similes": ["grief like weather"]}');
  assert.deepEqual(await api.ai.getMetaphors.mutate({ concept: "grief", count: 6, style: "poetic" }), { metaphors: ["grief is a house with no doors"], similes: ["grief like weather"] });
  assert.ok(lastChat().user.includes('about "grief"') && lastChat().user.includes("poetic"));

  fake.reply("Rain, chain, again, lane, remain");
  assert.deepEqual((await api.ai.aiRhymes.query({ word: "lane", count: 3, preferredLanguage: "English" })).rhymes, ["Rain", "chain", "again"]);
  assert.ok(lastChat().user.includes('rhyme with "lane"') && lastChat().user.includes("English"));
});

test("long lyrics reach the model by their end, and inputs past their limits are refused before the backend", async () => {
  const { api } = await t.signUp();
  fake.reset();
  const long = Array.from({ length: 800 }, (_, i) => `line number ${i} of the song`).join("\n");
  fake.reply("1. x");
  await api.ai.suggestLine.mutate({ lyrics: long, tone: "natural" });
  const user = lastChat().user;
  assert.ok(user.includes("line number 799 of the song") && !user.includes("line number 3 of"), "the end of the lyrics, not the start");

  const refused: [string, () => Promise<unknown>][] = [
    ["eleven chat messages", () => api.ai.chat.mutate({ messages: Array.from({ length: 11 }, (_, i) => ({ role: i % 2 ? ("assistant" as const) : ("user" as const), content: "hi" })) })],
    ["a chat ending with a reply", () => api.ai.chat.mutate({ messages: [{ role: "user", content: "hi" }, { role: "assistant", content: "hello" }] })],
    ["chat lyrics over 2000 characters", () => api.ai.chat.mutate({ messages: [{ role: "user", content: "hi" }], currentLyrics: "x".repeat(2001) })],
    ["lyrics over 100,000 characters", () => api.ai.suggestLine.mutate({ lyrics: "x".repeat(100_001) })],
    ["an image as a data URL", () => api.ai.transcribeImage.mutate({ imageBase64: "data:image/png;base64,iVBORw0KGgo=", mimeType: "image/png" })],
    ["a GIF", () => api.ai.transcribeImage.mutate({ imageBase64: "R0lGODlh", mimeType: "image/gif" as "image/png" })],
    ["blank lyrics for feedback", () => api.ai.feedback.mutate({ lyrics: "  \n " })],
    ["an unknown section type", () => api.ai.generateSection.mutate({ sectionType: "hook" as "verse", existingLyrics: "" })],
  ];
  for (const [name, call] of refused) assert.equal((await rpcError(call())).code, "BAD_REQUEST", name);
  assert.equal(fake.chats().length, 1, "none of them reached the backend");
});

test("backend failures become plain messages; the key never reaches the caller or the log; the next request works", async () => {
  const { api } = await t.signUp();
  const cases: [string, () => void, string][] = [
    ["server error", () => fake.fail(503, "model overloaded"), "The writing assistant's backend failed to answer. Please try again."],
    ["busy", () => fake.fail(429, "rate limited"), "The writing assistant is busy right now. Please try again in a moment."],
    ["time-out", () => fake.stall(), "The writing assistant took too long to answer. Please try again."],
    ["dropped connection", () => fake.hangUp(), "The writing assistant's backend could not be reached. Please try again later."],
    ["not JSON", () => fake.raw(200, "<html>gateway</html>", "text/html"), "The writing assistant sent an answer that could not be read. Please try again."],
    ["no choices", () => fake.raw(200, '{"choices": []}'), "The writing assistant sent an answer that could not be read. Please try again."],
    ["empty answer", () => fake.reply("   "), "The writing assistant sent an empty answer. Please try again."],
    ["only packaging", () => fake.reply("Sure! Here are some lines:\n\n1. \n2. "), "The writing assistant sent an answer that could not be read. Please try again."],
  ];
  for (const [name, arrange, message] of cases) {
    fake.reset();
    arrange();
    const e = await rpcError(api.ai.suggestLine.mutate({ lyrics: LYRICS }));
    assert.equal(e.message, message, name);
    fake.reply("1. Back again");
    assert.deepEqual((await api.ai.suggestLine.mutate({ lyrics: LYRICS })).suggestions, ["Back again"], `${name}: the next request is answered`);
  }
});

test("a wrong key is reported to the writer without the key, and the backend's echo of it stays out of the log", async () => {
  const lines: string[] = [];
  const wrongKey = "sk-wrong-0a1b2c3d4e5f6a7b8c9d";
  const s = await startTestService({}, aiEnv({ SONGLOFT_AI_API_KEY: wrongKey }));
  try {
    const { api } = await s.signUp();
    // Procedures log through deps.log at call time, so wrapping it catches every line they write.
    const deps = s.svc.deps;
    const orig = deps.log;
    deps.log = (l) => {
      lines.push(l);
      orig(l);
    };
    const e = await rpcError(api.ai.feedback.mutate({ lyrics: LYRICS }));
    assert.equal(e.message, "The writing assistant's backend refused this service's credentials. Please tell the service's operator.");
    assert.ok(!e.message.includes("0a1b2c3d"));
    assert.equal(fake.requests.at(-1)?.headers.authorization, `Bearer ${wrongKey}`, "the key did go to the backend");
    assert.ok(lines.some((l) => l.includes("401")), "the refusal is logged");
    assert.ok(!lines.join("\n").includes("0a1b2c3d"), "without the key");
  } finally {
    await s.close();
  }
});

test("every procedure answers the clear error when no backend is configured, for signed-in callers only", async () => {
  const s = await startTestService();
  try {
    const { api } = await s.signUp();
    const before = fake.requests.length;
    const calls: [string, () => Promise<unknown>][] = [
      ["suggestLine", () => api.ai.suggestLine.mutate({ lyrics: "a" })],
      ["suggestLine inline", () => api.ai.suggestLine.mutate({ lyrics: "a", mode: "next-line", cursorContext: { before: [], after: [], section: null } })],
      ["generateSection", () => api.ai.generateSection.mutate({ sectionType: "verse", existingLyrics: "" })],
      ["generateSong", () => api.ai.generateSong.mutate({ genre: "pop", mood: "emotional", theme: "love", structure: ["verse"] })],
      ["feedback", () => api.ai.feedback.mutate({ lyrics: "a" })],
      ["chat", () => api.ai.chat.mutate({ messages: [{ role: "user", content: "hi" }] })],
      ["transcribeImage", () => api.ai.transcribeImage.mutate({ imageBase64: "iVBORw0KGgo=", mimeType: "image/png" })],
      ["getMetaphors", () => api.ai.getMetaphors.mutate({ concept: "love", count: 6, style: "poetic" })],
      ["aiRhymes", () => api.ai.aiRhymes.query({ word: "love", count: 5 })],
    ];
    for (const [name, call] of calls) assert.equal((await rpcError(call())).message, NOT_CONFIGURED, name);
    assert.equal(fake.requests.length, before);
    assert.equal((await rpcError(s.client().ai.feedback.mutate({ lyrics: "a" }))).code, "UNAUTHORIZED");
  } finally {
    await s.close();
  }
});

test("the hourly allowance is per account, counts failed answers too, survives a restart and renews after the hour", async () => {
  const s = await startTestService({}, aiEnv({ SONGLOFT_AI_REQUESTS_PER_HOUR: "3" }));
  try {
    const a = await s.signUp();
    const b = await s.signUp();
    fake.reset();
    fake.setDefault(() => "1. a line");
    await a.api.ai.suggestLine.mutate({ lyrics: "x" });
    fake.fail(500, "boom");
    await rpcError(a.api.ai.suggestLine.mutate({ lyrics: "x" }));
    await a.api.ai.aiRhymes.query({ word: "love", count: 2 }).catch(() => undefined);
    const over = await rpcError(a.api.ai.chat.mutate({ messages: [{ role: "user", content: "hi" }] }));
    assert.equal(over.code, "TOO_MANY_REQUESTS");
    assert.equal(over.message, "You have used the writing assistant a lot in the last hour. Please try again later.");
    assert.equal(fake.chats().length, 3, "the refused request never reached the backend");
    assert.deepEqual((await b.api.ai.suggestLine.mutate({ lyrics: "x" })).suggestions, ["a line"], "another account has its own allowance");

    await s.restart();
    assert.equal((await rpcError(a.api.ai.suggestLine.mutate({ lyrics: "x" }))).code, "TOO_MANY_REQUESTS", "a restart gives no fresh allowance");
    s.clock.offset = 61 * 60 * 1000;
    assert.deepEqual((await a.api.ai.suggestLine.mutate({ lyrics: "x" })).suggestions, ["a line"], "the allowance renews after the hour");
  } finally {
    fake.setDefault(() => "I have nothing to add.");
    await s.close();
  }
});

test("a local server as an operator sets it up: no key, the address given with or without /chat/completions", async () => {
  const local = await startOpenAiFake({ models: ["llama3.1"] });
  for (const base of [`${local.baseUrl}/`, `${local.baseUrl}/chat/completions`]) {
    const s = await startTestService({}, { SONGLOFT_AI_BASE_URL: base, SONGLOFT_AI_MODEL: "llama3.1" });
    try {
      const { api } = await s.signUp();
      local.reply("1. Under the bridge lights");
      assert.deepEqual((await api.ai.suggestLine.mutate({ lyrics: "x" })).suggestions, ["Under the bridge lights"]);
      const r = local.requests.at(-1)!;
      assert.equal(r.path, "/v1/chat/completions", base);
      assert.equal(r.headers.authorization, undefined, "no key, no Authorization header");
      assert.equal(r.body?.model, "llama3.1");
      assert.equal(r.body?.stream, false);
    } finally {
      await s.close();
    }
  }
  await local.close();
  assert.throws(() => loadConfig({ SONGLOFT_AI_BASE_URL: "http://127.0.0.1:8080/v1" }), /SONGLOFT_AI_MODEL must name the model/);
  assert.throws(() => loadConfig({ SONGLOFT_AI_BASE_URL: "127.0.0.1:8080" }), /SONGLOFT_AI_BASE_URL/);
});

test("a writer who cancels a request (a stale inline suggestion) frees the backend at once, not at the time-out", async () => {
  const s = await startTestService({}, aiEnv({ SONGLOFT_AI_TIMEOUT_MS: "60000" }));
  try {
    const { token } = await s.signUp();
    fake.reset();
    fake.stall();
    const cancel = new AbortController();
    const sent = fetch(`${s.url}/api/trpc/ai.suggestLine`, {
      method: "POST",
      headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
      body: JSON.stringify({ json: { lyrics: "I walked alone" } }),
      signal: cancel.signal,
    }).catch(() => null);
    for (let i = 0; i < 200 && fake.waiting() === 0; i++) await new Promise((r) => setTimeout(r, 25));
    assert.equal(fake.waiting(), 1, "the backend was asked and holds the request");
    cancel.abort();
    await sent;
    for (let i = 0; i < 200 && fake.waiting() > 0; i++) await new Promise((r) => setTimeout(r, 25));
    assert.equal(fake.waiting(), 0, "the service let go of the backend when the writer went away");
  } finally {
    await s.close();
  }
});

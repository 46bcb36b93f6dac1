// Quick takes in the editor's Record tab, in the real window: espeak speech
// played into a virtual microphone, captured by the web view, listed with the
// song, played to the end, transcribed by the host on the confident test model
// and inserted into the lyrics, deleted behind the confirmation; a take
// outlives a restart of the app; with a chosen microphone that is not
// there, starting fails with a clear line and leaves no take behind.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { Driver, ROOT, TEST_BINARY, byTestId, makeProfile, startAccountService } from "./webdriver.mjs";

const APP_ID = "app.songloft.zez";
const MODEL = join(ROOT, "build/test/test-models/ggml-test-confident.bin");
const VIRTUAL_MIC = join(ROOT, "scripts/virtual-mic.sh");
const SHOTS = join(ROOT, "build/test-artifacts/recorder");
const email = `recorder${Date.now()}@example.test`;
const password = "a long enough password";

let service, profile, driver, session, pulseDir, env;

before(async () => {
  service = await startAccountService({ email, password });
  profile = makeProfile();
  pulseDir = join(profile.root, "pulse");
  const started = execFileSync("bash", [VIRTUAL_MIC, "start", pulseDir], { encoding: "utf8" });
  env = { ...profile.env, PULSE_SERVER: started.trim().split("=")[1], SONGLOFT_TEST_SERVICE_ORIGIN: service.origin };
  const modelsDir = join(profile.env.XDG_DATA_HOME, APP_ID, "models");
  mkdirSync(modelsDir, { recursive: true });
  // Under its own name: the listing leaves out catalogue names whose size is not the real model's.
  copyFileSync(MODEL, join(modelsDir, "ggml-test-confident.bin"));
  driver = await Driver.start(env);
  session = await driver.newSession(TEST_BINARY);
});

after(async () => {
  await session?.close();
  await driver?.stop();
  if (pulseDir) execFileSync("bash", [VIRTUAL_MIC, "stop", pulseDir]);
  profile?.dispose();
  await service?.stop();
});

const q = (id) => `document.querySelector('${byTestId(id)}')`;
const rows = () => session.execute(`return [...document.querySelectorAll('${byTestId("recorder.mini.row")}')].length`);
const lyrics = () => session.execute(`return ${q("editor.lyrics")}.value;`);

// A real pointer click: the web view only lets audio start from a user gesture,
// which a script's click() is not.
async function pointerClick(selector) {
  const found = await session.cmd("POST", "/element", { using: "css selector", value: selector });
  const id = Object.values(found)[0];
  await session.cmd("POST", `/element/${id}/click`, {});
}

/** A screenshot, or a note when the window leaves the request unanswered (it paints on the processor). */
async function shoot(name) {
  mkdirSync(SHOTS, { recursive: true });
  await session.run("() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
  const shot = await Promise.race([session.screenshot(), sleep(20_000).then(() => null)]).catch(() => null);
  if (shot) writeFileSync(join(SHOTS, name), Buffer.from(shot, "base64"));
  else console.log(`# screenshot ${name} was not answered`);
}

async function openRecordTab() {
  await session.waitFor("document.querySelector('#panel-tab-record')", 20_000);
  if ((await session.execute(`return ${q("editor.tools-toggle")}?.getAttribute('aria-expanded')`)) === "false") await session.click(byTestId("editor.tools-toggle"));
  await session.click("#panel-tab-record");
  await session.waitFor(q("recorder.mini.record"), 30_000);
}

async function signInIfAsked() {
  await session.waitFor(`${q("account.sign-in")} || ${q("songs.list")}`, 30_000);
  if (await session.execute(`return !!${q("account.sign-in")}`)) {
    await session.fill(byTestId("account.sign-in.email"), email);
    await session.fill(byTestId("account.sign-in.password"), password);
    await session.click(byTestId("account.sign-in.submit"));
  }
  await session.waitFor(q("songs.list"), 30_000);
}

// Counts "ended" on every media element the page plays, and keeps the
// transcription results the page logs, so the test sees what the user hears.
const WATCH = `if (!window.__rec) {
  window.__rec = { ended: 0, results: [], errors: [] };
  const error = console.error;
  console.error = (...a) => { window.__rec.errors.push(a.map(String).join(' ')); error(...a); };
  const warn = console.warn;
  console.warn = (...a) => { window.__rec.errors.push(a.map(String).join(' ')); warn(...a); };
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () { this.addEventListener('ended', () => window.__rec.ended++); return play.call(this); };
  const log = console.log;
  console.log = (...a) => { if (String(a[0]).startsWith('[Transcription] handleTranscribeAudio result:')) window.__rec.results.push(String(a[0])); log(...a); };
}`;

test("record a spoken take, list it, play it to the end, transcribe it into the lyrics, keep it over a restart, delete it", async () => {
  await signInIfAsked();
  await session.waitFor(q("songs.new"), 30_000);
  await session.click(byTestId("songs.new"));
  await session.waitFor(`document.querySelector('#song-title-input') && ${q("editor.save")}`, 30_000);
  await session.fill("#song-title-input", "Harbour Lights");
  await session.fill(byTestId("editor.lyrics"), "First line\n");
  await session.click(byTestId("editor.save"));
  await session.waitFor(`${q("editor.save-status")}?.textContent === 'Saved'`, 30_000);
  await openRecordTab();
  await session.execute(WATCH);
  assert.equal(await rows(), 0);

  const wav = join(profile.root, "spoken.wav");
  const padded = join(profile.root, "spoken-padded.wav");
  execFileSync("espeak-ng", ["-w", wav, "Hold the last line longer, and let the chorus breathe."]);
  execFileSync("sox", [wav, "-r", "48000", "-c", "2", padded, "pad", "0.3", "0.3"]);

  await session.click(byTestId("recorder.mini.record"));
  await session.waitFor(`${q("recorder.mini.record")}.title === 'Stop' || ${q("recorder.mini.error")}`, 30_000);
  assert.equal(await session.execute(`return ${q("recorder.mini.error")}?.textContent ?? null`), null);
  await sleep(500);
  const playing = new Promise((resolve, reject) => {
    const p = spawn("bash", [VIRTUAL_MIC, "play", pulseDir, padded], { env: { ...process.env, ...env }, stdio: "ignore" });
    p.once("error", reject);
    p.once("exit", (code) => (code === 0 ? resolve() : reject(new Error(`play exited with ${code}`))));
  });
  await playing;
  // The counter ticks with the take; stop once three seconds are on it.
  await session.waitFor(`${q("recorder.mini.time")}.textContent >= '00:03'`, 30_000);
  await session.click(byTestId("recorder.mini.record"));
  await session.waitFor(`document.querySelectorAll('${byTestId("recorder.mini.row")}').length === 1`, 30_000);
  assert.equal(await session.execute(`return ${q("recorder.mini.record")}.title`), "Record");
  assert.equal(await session.execute(`return ${q("recorder.mini.time")}.textContent`), "00:00");
  const duration = await session.execute(`return ${q("recorder.mini.duration")}.textContent`);
  assert.ok(["00:03", "00:04", "00:05", "00:06"].includes(duration), duration);
  assert.equal(await session.execute(`return ${q("recorder.mini.name")}.textContent`), `Quick take_${new Date().toISOString().slice(0, 10)}`);
  // What was stored is the audio that was heard: a WAV that decodes with sound in it.
  const stored = await session.run(`async () => {
    const dbs = await indexedDB.databases();
    const name = dbs.map((d) => d.name).find((n) => /recording/i.test(n));
    const db = await new Promise((r, j) => { const o = indexedDB.open(name); o.onsuccess = () => r(o.result); o.onerror = () => j(o.error); });
    const all = await new Promise((r) => { const g = db.transaction('recordings').objectStore('recordings').getAll(); g.onsuccess = () => r(g.result); });
    db.close();
    const blob = all[0].blob;
    const ctx = new AudioContext();
    const buf = await ctx.decodeAudioData(await blob.arrayBuffer());
    await ctx.close();
    const ch = buf.getChannelData(0);
    let peak = 0; for (const x of ch) peak = Math.max(peak, Math.abs(x));
    return { type: blob.type, seconds: buf.duration, peak, id: all[0].id };
  }`);
  assert.ok(stored.value, JSON.stringify(stored));
  assert.equal(stored.value.type, "audio/wav");
  assert.match(stored.value.id, /^rec_\d+$/);
  assert.ok(stored.value.seconds > 2.5 && stored.value.seconds < 8, JSON.stringify(stored.value));
  assert.ok(stored.value.peak > 0.05, JSON.stringify(stored.value));

  // Played to the end: the row shows Pause while it plays and Play again after.
  await pointerClick(byTestId("recorder.mini.play"));
  await session.waitFor(`${q("recorder.mini.play")}.title === 'Pause'`, 10_000).catch(async (e) => {
    throw new Error(`${e.message}; page errors: ${JSON.stringify(await session.execute("return window.__rec.errors"))}`);
  });
  await session.waitFor("window.__rec.ended === 1", 30_000);
  await session.waitFor(`${q("recorder.mini.play")}.title === 'Play'`, 5_000);

  // Transcribed by the host; the confident model says its phrase, or nothing.
  const before = await lyrics();
  await session.click(byTestId("recorder.mini.transcribe"));
  await session.waitFor("window.__rec.results.length === 1", 120_000);
  const result = JSON.parse((await session.execute("return window.__rec.results[0]")).split("result: ")[1]);
  console.log(`transcription: ${JSON.stringify(result)}`);
  assert.equal(typeof result, "string", `the host transcribed the take: ${JSON.stringify(await session.execute("return window.__rec.errors"))}`);
  if (result) {
    await session.waitFor(`${q("recorder.mini.transcript")}?.textContent === ${JSON.stringify(result)}`, 10_000);
    assert.notEqual(await lyrics(), before);
    assert.ok((await lyrics()).includes(result));
  } else {
    assert.equal(await session.execute(`return ${q("recorder.mini.transcript")}`), null);
  }

  // Renamed in place; Escape on a second edit leaves the new name alone.
  await session.click(byTestId("recorder.mini.rename"));
  await session.waitFor(q("recorder.mini.rename-input"), 5_000);
  await session.fill(byTestId("recorder.mini.rename-input"), "  Chorus idea  ");
  await session.execute(`${q("recorder.mini.rename-input")}.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
  await session.waitFor(`${q("recorder.mini.name")}?.textContent === 'Chorus idea'`, 5_000);
  await session.click(byTestId("recorder.mini.rename"));
  await session.waitFor(q("recorder.mini.rename-input"), 5_000);
  await session.fill(byTestId("recorder.mini.rename-input"), "Thrown away");
  await session.execute(`${q("recorder.mini.rename-input")}.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));`);
  await session.waitFor(`${q("recorder.mini.name")}?.textContent === 'Chorus idea'`, 5_000);

  await shoot("record-tab.png");

  // A restart of the app keeps the take. The new name was stored with it.
  await session.close();
  await driver.stop();
  driver = await Driver.start(env);
  session = await driver.newSession(TEST_BINARY);
  await signInIfAsked();
  const card = `[...document.querySelectorAll('${byTestId("songs.card")} button')].find((b) => b.textContent.includes('Harbour Lights'))`;
  await session.waitFor(card, 30_000);
  await session.execute(`${card}.click();`);
  await openRecordTab();
  await session.waitFor(`document.querySelectorAll('${byTestId("recorder.mini.row")}').length === 1`, 20_000);
  assert.equal(await session.execute(`return ${q("recorder.mini.name")}.textContent`), "Chorus idea");
  if (result) assert.equal(await session.execute(`return ${q("recorder.mini.transcript")}.textContent`), result);

  // Deleting asks first; Cancel keeps it, Delete removes it.
  await session.click(byTestId("recorder.mini.delete"));
  await session.waitFor(q("recorder.confirm-delete"), 10_000);
  assert.match(await session.execute(`return ${q("recorder.confirm-delete")}.textContent`), /Delete recording\?Delete "Chorus idea"\? This cannot be undone\./);
  await session.click(byTestId("dialog.cancel"));
  assert.equal(await rows(), 1);
  await session.click(byTestId("recorder.mini.delete"));
  await session.waitFor(q("recorder.confirm-delete"), 10_000);
  await session.click(byTestId("dialog.confirm"));
  await session.waitFor(`document.querySelectorAll('${byTestId("recorder.mini.row")}').length === 0`, 10_000);
});

test("a chosen microphone that is not there: a clear error, the recorder stays ready and no take is made", async () => {
  const login = await fetch(`${service.origin}/api/trpc/auth.login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ json: { email, password } }),
  }).then((r) => r.json());
  const token = login.result.data.json.token;
  const patched = await fetch(`${service.origin}/api/trpc/user.patchPreferences`, {
    method: "POST",
    headers: { "content-type": "application/json", authorization: `Bearer ${token}` },
    body: JSON.stringify({ json: { recording: { inputDeviceId: "no-such-microphone" } } }),
  });
  assert.equal(patched.status, 200);
  await session.execute("location.reload();");
  await signInIfAsked();
  const card = `[...document.querySelectorAll('${byTestId("songs.card")} button')].find((b) => b.textContent.includes('Harbour Lights'))`;
  await session.waitFor(card, 30_000);
  await session.execute(`${card}.click();`);
  await openRecordTab();
  await session.click(byTestId("recorder.mini.record"));
  await session.waitFor(q("recorder.mini.error"), 60_000);
  assert.equal(await session.execute(`return ${q("recorder.mini.error")}.textContent`), "No microphone was found.");
  assert.equal(await session.execute(`return ${q("recorder.mini.record")}.title`), "Record");
  assert.equal(await session.execute(`return ${q("recorder.mini.record")}.disabled`), false);
  assert.equal(await rows(), 0);
});

// Quick takes in the editor's Record tab, in the real window: espeak speech
// played into a virtual microphone, captured by the web view, listed with the
// song, played to the end, transcribed by the host on the confident test model
// and inserted into the lyrics, deleted behind the confirmation; a take
// outlives a restart of the app; with a chosen microphone that is not
// there, starting fails with a clear line and leaves no take behind.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { ROOT, byTestId } from "./webdriver.mjs";
import { newSavedSong, openRecordTab, playIntoMicrophone, pointerClick, restartApp, screenshot, serviceCall, signInIfAsked, spokenFile, startApp, stopApp } from "./appSteps.mjs";

const SHOTS = join(ROOT, "build/test-artifacts/recorder");
const email = `recorder${Date.now()}@example.test`;
const password = "a long enough password";

const app = {};
let session, profile;

before(async () => {
  // Under its own name: the listing leaves out catalogue names whose size is not the real model's.
  await startApp(app, { email, password, microphone: true, modelAs: "ggml-test-confident.bin" });
  ({ session, profile } = app);
});

after(() => stopApp(app));

const q = (id) => `document.querySelector('${byTestId(id)}')`;
const rows = () => session.execute(`return [...document.querySelectorAll('${byTestId("recorder.mini.row")}')].length`);
const lyrics = () => session.execute(`return ${q("editor.lyrics")}.value;`);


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
  await signInIfAsked(session, email, password);
  await newSavedSong(session, "Harbour Lights", "First line\n");
  await openRecordTab(session);
  await session.execute(WATCH);
  assert.equal(await rows(), 0);

  const padded = spokenFile(profile.root, "Hold the last line longer, and let the chorus breathe.");

  await session.click(byTestId("recorder.mini.record"));
  await session.waitFor(`${q("recorder.mini.record")}.title === 'Stop' || ${q("recorder.mini.error")}`, 30_000);
  assert.equal(await session.execute(`return ${q("recorder.mini.error")}?.textContent ?? null`), null);
  await sleep(500);
  await playIntoMicrophone(app, padded);
  // The counter ticks with the take; stop once three seconds are on it.
  await session.waitFor(`${q("recorder.mini.time")}.textContent >= '00:03'`, 30_000);
  await session.click(byTestId("recorder.mini.record"));
  await session.waitFor(`document.querySelectorAll('${byTestId("recorder.mini.row")}').length === 1`, 30_000);
  assert.equal(await session.execute(`return ${q("recorder.mini.record")}.title`), "Record");
  assert.equal(await session.execute(`return ${q("recorder.mini.time")}.textContent`), "00:00");
  const duration = await session.execute(`return ${q("recorder.mini.duration")}.textContent`);
  assert.ok(["00:03", "00:04", "00:05", "00:06"].includes(duration), duration);
  assert.equal(await session.execute(`return ${q("recorder.mini.name")}.textContent`), `Quick take_${new Date().toISOString().slice(0, 10)}`);
  // What was stored is the audio that was heard: Opus in WebM, encoded by the web view as it
  // was captured, that decodes with sound in it at a fraction of 16-bit samples' size.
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
    return { type: blob.type, size: blob.size, seconds: buf.duration, peak, id: all[0].id };
  }`);
  assert.ok(stored.value, JSON.stringify(stored));
  assert.equal(stored.value.type, "audio/webm");
  console.log(`stored take: ${stored.value.size} bytes for ${stored.value.seconds.toFixed(2)} s (16-bit samples at 48 kHz: ${Math.round(stored.value.seconds * 96000)})`);
  assert.ok(stored.value.size < (stored.value.seconds * 48000 * 2) / 3, JSON.stringify(stored.value));
  assert.match(stored.value.id, /^rec_\d+$/);
  assert.ok(stored.value.seconds > 2.5 && stored.value.seconds < 8, JSON.stringify(stored.value));
  assert.ok(stored.value.peak > 0.05, JSON.stringify(stored.value));

  // Played to the end: the row shows Pause while it plays and Play again after.
  await pointerClick(session, byTestId("recorder.mini.play"));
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

  await screenshot(session, SHOTS, "record-tab.png");

  // A restart of the app keeps the take. The new name was stored with it.
  session = await restartApp(app);
  await signInIfAsked(session, email, password);
  const card = `[...document.querySelectorAll('${byTestId("songs.card")} button')].find((b) => b.textContent.includes('Harbour Lights'))`;
  await session.waitFor(card, 30_000);
  await session.execute(`${card}.click();`);
  await openRecordTab(session);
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
  const { token } = await serviceCall(app.service, "auth.login", { email, password });
  await serviceCall(app.service, "user.patchPreferences", { recording: { inputDeviceId: "no-such-microphone" } }, token);
  await session.execute("location.reload();");
  await signInIfAsked(session, email, password);
  const card = `[...document.querySelectorAll('${byTestId("songs.card")} button')].find((b) => b.textContent.includes('Harbour Lights'))`;
  await session.waitFor(card, 30_000);
  await session.execute(`${card}.click();`);
  await openRecordTab(session);
  await session.click(byTestId("recorder.mini.record"));
  await session.waitFor(q("recorder.mini.error"), 60_000);
  assert.equal(await session.execute(`return ${q("recorder.mini.error")}.textContent`), "No microphone was found.");
  assert.equal(await session.execute(`return ${q("recorder.mini.record")}.title`), "Record");
  assert.equal(await session.execute(`return ${q("recorder.mini.record")}.disabled`), false);
  assert.equal(await rows(), 0);
});

// The Voice Recorder page in the real window: espeak speech played into a
// virtual microphone while the page records, the level bars lifting with the
// voice, and the take listed under the song with a sensible length.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { ROOT, byTestId } from "./webdriver.mjs";
import { newSavedSong, playIntoMicrophone, screenshot, signInIfAsked, spokenFile, startApp, stopApp } from "./appSteps.mjs";

const SHOTS = join(ROOT, "build/test-artifacts/recorder");
const email = `recpage${Date.now()}@example.test`;
const password = "a long enough password";

const app = {};
let session, profile;

before(async () => {
  await startApp(app, { email, password, microphone: true });
  ({ session, profile } = app);
});

after(() => stopApp(app));

const q = (id) => `document.querySelector('${byTestId(id)}')`;

// Keeps the tallest bar seen on any frame, so the test sees what the writer saw move.
const WATCH_BARS = `window.__bars = { max: 0, frames: 0 };
(function sample() {
  const bars = [...document.querySelectorAll('.recorder-visualizer .visualizer-bar')];
  for (const b of bars) window.__bars.max = Math.max(window.__bars.max, parseFloat(b.style.height) || 0);
  window.__bars.frames++;
  window.__bars.raf = requestAnimationFrame(sample);
})();`;

test("record spoken words on the Voice Recorder page: the bars move with the voice and the take is listed under the song", async () => {
  await signInIfAsked(session, email, password);
  await newSavedSong(session, "Harbour Lights", "First line\n");

  await session.click(byTestId("nav.recorder"));
  await session.waitFor(q("recorder.page.record"), 30_000);
  // The song open in the editor is the one the page records for.
  await session.waitFor(`[...document.querySelectorAll('h2')].some((h) => h.textContent === 'Recordings — Harbour Lights')`, 10_000);
  assert.equal(await session.execute(`return ${q("recorder.page.status")}.textContent`), "Ready to record");

  const padded = spokenFile(profile.root, "Hold the last line longer, and let the chorus breathe.");

  await session.click(byTestId("recorder.page.record"));
  await session.waitFor(`${q("recorder.page.status")}.textContent === 'Recording...' || ${q("recorder.page.error")}`, 30_000);
  assert.equal(await session.execute(`return ${q("recorder.page.error")}?.textContent ?? null`), null);
  await session.execute(WATCH_BARS);
  await sleep(500);
  await playIntoMicrophone(app, padded);
  await session.waitFor(`${q("recorder.page.duration")}.textContent >= '00:03'`, 30_000);
  const bars = await session.execute("cancelAnimationFrame(window.__bars.raf); return window.__bars;");
  assert.ok(bars.frames > 10 && bars.max > 30, `bars: ${JSON.stringify(bars)}`);
  await screenshot(session, SHOTS, "recorder-page-desktop-recording.png");

  await session.click(byTestId("recorder.page.record"));
  await session.waitFor(`document.querySelectorAll('${byTestId("recorder.row")}').length === 1`, 30_000);
  assert.equal(await session.execute(`return ${q("recorder.page.status")}.textContent`), "Ready to record");
  assert.equal(await session.execute(`return ${q("recorder.page.duration")}.textContent`), "00:00");
  assert.equal(
    await session.execute(`return [...document.querySelectorAll('.recorder-visualizer .visualizer-bar')].every((b) => b.style.height === '20%')`),
    true,
  );
  const local = new Date();
  const today = `${local.getFullYear()}-${String(local.getMonth() + 1).padStart(2, "0")}-${String(local.getDate()).padStart(2, "0")}`;
  assert.equal(await session.execute(`return ${q("recorder.row.name")}.textContent`), `Harbour Lights_${today}`);
  // Silence trimming is on by default: what is kept is the speech and a little padding.
  const duration = await session.execute(`return ${q("recorder.row.duration")}.textContent`);
  assert.ok(["00:02", "00:03", "00:04", "00:05"].includes(duration), duration);
  const stored = await session.run(`async () => {
    const db = await new Promise((r, j) => { const o = indexedDB.open('songloft-recordings'); o.onsuccess = () => r(o.result); o.onerror = () => j(o.error); });
    const all = await new Promise((r) => { const g = db.transaction('recordings').objectStore('recordings').getAll(); g.onsuccess = () => r(g.result); });
    db.close();
    const ctx = new AudioContext();
    const buf = await ctx.decodeAudioData(await all[0].blob.arrayBuffer());
    await ctx.close();
    let peak = 0; for (const x of buf.getChannelData(0)) peak = Math.max(peak, Math.abs(x));
    return { type: all[0].blob.type, seconds: buf.duration, duration: all[0].duration, peak };
  }`);
  assert.equal(stored.value.type, "audio/wav", JSON.stringify(stored));
  assert.ok(stored.value.seconds > 1.5 && stored.value.seconds < 6, JSON.stringify(stored.value));
  assert.equal(stored.value.duration, Math.round(stored.value.seconds), JSON.stringify(stored.value));
  assert.ok(stored.value.peak > 0.05, JSON.stringify(stored.value));
  await screenshot(session, SHOTS, "recorder-page-desktop.png");
});

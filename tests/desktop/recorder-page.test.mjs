// The Voice Recorder page in the real window: espeak speech played into a
// virtual microphone while the page records, the level bars lifting with the
// voice, and the take listed under the song with a sensible length.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { Driver, ROOT, TEST_BINARY, byTestId, makeProfile, startAccountService } from "./webdriver.mjs";

const VIRTUAL_MIC = join(ROOT, "scripts/virtual-mic.sh");
const SHOTS = join(ROOT, "build/test-artifacts/recorder");
const email = `recpage${Date.now()}@example.test`;
const password = "a long enough password";

let service, profile, driver, session, pulseDir, env;

before(async () => {
  service = await startAccountService({ email, password });
  profile = makeProfile();
  pulseDir = join(profile.root, "pulse");
  const started = execFileSync("bash", [VIRTUAL_MIC, "start", pulseDir], { encoding: "utf8" });
  env = { ...profile.env, PULSE_SERVER: started.trim().split("=")[1], SONGLOFT_TEST_SERVICE_ORIGIN: service.origin };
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

async function shoot(name) {
  mkdirSync(SHOTS, { recursive: true });
  await session.run("() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
  const shot = await Promise.race([session.screenshot(), sleep(20_000).then(() => null)]).catch(() => null);
  if (shot) writeFileSync(join(SHOTS, name), Buffer.from(shot, "base64"));
  else console.log(`# screenshot ${name} was not answered`);
}

// Keeps the tallest bar seen on any frame, so the test sees what the writer saw move.
const WATCH_BARS = `window.__bars = { max: 0, frames: 0 };
(function sample() {
  const bars = [...document.querySelectorAll('.recorder-visualizer .visualizer-bar')];
  for (const b of bars) window.__bars.max = Math.max(window.__bars.max, parseFloat(b.style.height) || 0);
  window.__bars.frames++;
  window.__bars.raf = requestAnimationFrame(sample);
})();`;

test("record spoken words on the Voice Recorder page: the bars move with the voice and the take is listed under the song", async () => {
  await session.waitFor(`${q("account.sign-in")} || ${q("songs.list")}`, 30_000);
  if (await session.execute(`return !!${q("account.sign-in")}`)) {
    await session.fill(byTestId("account.sign-in.email"), email);
    await session.fill(byTestId("account.sign-in.password"), password);
    await session.click(byTestId("account.sign-in.submit"));
  }
  await session.waitFor(q("songs.new"), 30_000);
  await session.click(byTestId("songs.new"));
  await session.waitFor(`document.querySelector('#song-title-input') && ${q("editor.save")}`, 30_000);
  await session.fill("#song-title-input", "Harbour Lights");
  await session.fill(byTestId("editor.lyrics"), "First line\n");
  await session.click(byTestId("editor.save"));
  await session.waitFor(`${q("editor.save-status")}?.textContent === 'Saved'`, 30_000);

  await session.click(byTestId("nav.recorder"));
  await session.waitFor(q("recorder.page.record"), 30_000);
  // The song open in the editor is the one the page records for.
  await session.waitFor(`[...document.querySelectorAll('h2')].some((h) => h.textContent === 'Recordings — Harbour Lights')`, 10_000);
  assert.equal(await session.execute(`return ${q("recorder.page.status")}.textContent`), "Ready to record");

  const wav = join(profile.root, "spoken.wav");
  const padded = join(profile.root, "spoken-padded.wav");
  execFileSync("espeak-ng", ["-w", wav, "Hold the last line longer, and let the chorus breathe."]);
  execFileSync("sox", [wav, "-r", "48000", "-c", "2", padded, "pad", "0.3", "0.3"]);

  await session.click(byTestId("recorder.page.record"));
  await session.waitFor(`${q("recorder.page.status")}.textContent === 'Recording...' || ${q("recorder.page.error")}`, 30_000);
  assert.equal(await session.execute(`return ${q("recorder.page.error")}?.textContent ?? null`), null);
  await session.execute(WATCH_BARS);
  await sleep(500);
  await new Promise((resolve, reject) => {
    const p = spawn("bash", [VIRTUAL_MIC, "play", pulseDir, padded], { env: { ...process.env, ...env }, stdio: "ignore" });
    p.once("error", reject);
    p.once("exit", (code) => (code === 0 ? resolve() : reject(new Error(`play exited with ${code}`))));
  });
  await session.waitFor(`${q("recorder.page.duration")}.textContent >= '00:03'`, 30_000);
  const bars = await session.execute("cancelAnimationFrame(window.__bars.raf); return window.__bars;");
  assert.ok(bars.frames > 10 && bars.max > 30, `bars: ${JSON.stringify(bars)}`);
  await shoot("recorder-page-desktop-recording.png");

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
  await shoot("recorder-page-desktop.png");
});

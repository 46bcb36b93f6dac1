// Importing audio files and playing a take on the Voice Recorder page in the
// real window, heard where it comes out: the web view plays into a private PulseAudio null sink
// whose monitor the test records. A 440 Hz take at 1.5× runs 1.5 times as fast
// on its own clock; without pitch preservation it sounds at 660 Hz, with it
// (switched in the settings dialog, as the writer does) it stays at 440 Hz.
// Then the take is transcribed by the host's confident test model, copied and
// saved to the word bank, all from its row.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { byTestId } from "./webdriver.mjs";
import { newSavedSong, pointerClick, serviceCall, signInIfAsked, startApp, stopApp } from "./appSteps.mjs";

const email = `recrows${Date.now()}@example.test`;
const password = "a long enough password";

const app = {};
let service, profile, session, env, tonePlay, token;

before(async () => {
  await startApp(app, {
    email,
    password,
    microphone: true,
    modelAs: "ggml-test-confident.bin",
    beforeApp: async (svc) => {
      ({ token } = await serviceCall(svc, "auth.login", { email, password }));
      await serviceCall(svc, "user.patchPreferences", { recording: { defaultPlaybackSpeed: 1.5, pitchPreservation: false } }, token);
    },
  });
  ({ service, profile, session, env } = app);
});

after(() => stopApp(app));

const q = (id) => `document.querySelector('${byTestId(id)}')`;

// Every element that plays, with how fast its own clock ran against the page's,
// and the transcription results the page logs.
const WATCH = `if (!window.__audios) {
  window.__results = [];
  const log = console.log;
  console.log = (...a) => { if (String(a[0]).startsWith('[Transcription] handleTranscribeAudio result:')) window.__results.push(String(a[0])); log(...a); };
  window.__audios = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    const a = this;
    window.__audios.push(a);
    a.__pace = {};
    a.addEventListener('timeupdate', () => {
      if (a.__pace.from === undefined && a.currentTime > 0.2) a.__pace.from = { media: a.currentTime, wall: performance.now() };
    });
    a.addEventListener('ended', () => {
      const f = a.__pace.from;
      if (f) a.__pace.ratio = (a.duration - f.media) / ((performance.now() - f.wall) / 1000);
    });
    return play.call(this);
  };
}`;

/** Plays the take through its row while recording the speaker; the tone's frequency from zero crossings of the loud part. */
async function playAndHear(n) {
  const raw = join(profile.root, `heard-${n}.raw`);
  const rec = spawn("parec", ["--device=songloft_speaker.monitor", "--format=s16le", "--rate=48000", "--channels=1", "--raw", raw], {
    env: { ...process.env, ...env },
    stdio: "ignore",
  });
  await sleep(300);
  await pointerClick(session, tonePlay);
  await session.waitFor(`window.__audios.length === ${n} && window.__audios[${n - 1}].__pace.ratio !== undefined`, 20_000);
  await sleep(300);
  rec.kill("SIGTERM");
  await new Promise((r) => rec.once("exit", r));
  const element = await session.execute(`const a = window.__audios[${n - 1}];
    return { rate: a.playbackRate, pace: a.__pace.ratio, standard: 'preservesPitch' in a ? a.preservesPitch : null, webkit: 'webkitPreservesPitch' in a ? a.webkitPreservesPitch : null };`);
  const pcm = readFileSync(raw);
  const samples = new Int16Array(pcm.buffer, pcm.byteOffset, Math.floor(pcm.length / 2));
  let peak = 0;
  for (const s of samples) peak = Math.max(peak, Math.abs(s));
  const loud = [];
  for (let i = 0; i < samples.length; i++) if (Math.abs(samples[i]) > peak / 4) loud.push(i);
  // The middle of the sounding stretch, clear of the fades at either end.
  const from = loud[0] + 4800;
  const to = loud[loud.length - 1] - 4800;
  let crossings = 0;
  for (let i = from + 1; i < to; i++) if ((samples[i - 1] < 0) !== (samples[i] < 0)) crossings++;
  const hz = crossings / 2 / ((to - from) / 48000);
  return { ...element, hz, peak };
}

test("imported files become takes; one plays at the set speed with its pitch shifted or kept as set, is transcribed by the host, copied and saved to the word bank, in the real window", async () => {
  await signInIfAsked(session, email, password);
  await newSavedSong(session, "Night Ferry", "Lights on the water\n");
  await session.click(byTestId("nav.recorder"));
  await session.waitFor(`${q("recorder.page.song")}?.value`, 30_000);
  // The page has read the song's (empty) list.
  await session.waitFor(`${q("recorder.page")}.textContent.includes('No recordings yet for this song')`, 20_000);

  // A 3 s file of a 440 Hz tone and a file no decoder reads, chosen in the Import input
  // (the native chooser is the host's; what it hands the page is a file list like this).
  await session.run(`async () => {
    const rate = 48000, n = rate * 3;
    const bytes = new DataView(new ArrayBuffer(44 + 2 * n));
    const text = (o, s) => [...s].forEach((c, i) => bytes.setUint8(o + i, c.charCodeAt(0)));
    text(0, 'RIFF'); bytes.setUint32(4, 36 + 2 * n, true); text(8, 'WAVEfmt '); bytes.setUint32(16, 16, true);
    bytes.setUint16(20, 1, true); bytes.setUint16(22, 1, true); bytes.setUint32(24, rate, true); bytes.setUint32(28, rate * 2, true);
    bytes.setUint16(32, 2, true); bytes.setUint16(34, 16, true); text(36, 'data'); bytes.setUint32(40, 2 * n, true);
    for (let i = 0; i < n; i++) bytes.setInt16(44 + 2 * i, Math.round(0.5 * 32767 * Math.sin(2 * Math.PI * 440 * i / rate)), true);
    const files = new DataTransfer();
    files.items.add(new File([bytes.buffer], 'Tone take.wav', { type: 'audio/wav' }));
    files.items.add(new File([new TextEncoder().encode('not audio at all')], 'phone memo.m4a', { type: 'audio/mp4' }));
    const input = ${q("recorder.import.input")};
    input.files = files.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }`);
  await session.waitFor(`document.querySelectorAll('${byTestId("recorder.row")}').length === 2`, 20_000);
  const rows = await session.execute(`return [...document.querySelectorAll('${byTestId("recorder.row")}')].map((r) => ({
    id: r.dataset.id, name: r.querySelector('${byTestId("recorder.row.name")}').textContent, duration: r.querySelector('${byTestId("recorder.row.duration")}').textContent }))`);
  // The web view decoded the WAV for its length; the other file is kept with none.
  assert.deepEqual(
    rows.map(({ name, duration }) => ({ name, duration })).sort((a, b) => a.name.localeCompare(b.name)),
    [
      { name: "phone memo", duration: "00:00" },
      { name: "Tone take", duration: "00:03" },
    ],
  );
  tonePlay = `${byTestId("recorder.row")}[data-id="${rows.find((r) => r.name === "Tone take").id}"] ${byTestId("recorder.row.play")}`;
  await session.execute(WATCH);

  const shifted = await playAndHear(1);
  console.log(`# pitch preservation off: ${JSON.stringify(shifted)}`);
  assert.equal(shifted.rate, 1.5);
  assert.ok(shifted.pace > 1.2 && shifted.pace < 1.8, `pace ${shifted.pace}`);
  assert.equal(shifted.standard, false, "the web view has preservesPitch and it is off");
  assert.notEqual(shifted.webkit, true);
  assert.ok(shifted.peak > 1000, "the take was heard at the speaker");
  assert.ok(Math.abs(shifted.hz - 660) < 25, `heard ${shifted.hz.toFixed(1)} Hz`);
  await session.waitFor(`document.querySelector('${tonePlay}').title === 'Play'`, 10_000);

  // The writer turns pitch preservation on in the settings.
  await session.click(byTestId("shell.settings.open"));
  await session.waitFor(q("settings.category.recording"), 20_000);
  await session.click(byTestId("settings.category.recording"));
  await session.waitFor(`document.querySelector('${byTestId("settings.row.recording.pitchPreservation")} [role="switch"]')`);
  await session.click(`${byTestId("settings.row.recording.pitchPreservation")} [role="switch"]`);
  await session.waitFor(`document.querySelector('${byTestId("settings.row.recording.pitchPreservation")} [role="switch"]').getAttribute('aria-checked') === 'true'`);
  await session.click(byTestId("settings.close"));
  await session.waitFor(`!${q("settings.dialog")}`);

  const kept = await playAndHear(2);
  console.log(`# pitch preservation on: ${JSON.stringify(kept)}`);
  assert.equal(kept.rate, 1.5);
  assert.ok(kept.pace > 1.2 && kept.pace < 1.8, `pace ${kept.pace}`);
  assert.equal(kept.standard, true);
  assert.notEqual(kept.webkit, false);
  assert.ok(Math.abs(kept.hz - 440) < 25, `heard ${kept.hz.toFixed(1)} Hz`);

  // Transcribed by the host's model through the row; the confident test model says its phrase, or nothing.
  const tone = tonePlay.replace(byTestId("recorder.row.play"), "");
  await session.click(`${tone} ${byTestId("recorder.row.transcribe")}`);
  await session.waitFor("window.__results.length === 1", 120_000);
  const result = JSON.parse((await session.execute("return window.__results[0]")).split("result: ")[1]);
  console.log(`# transcription: ${JSON.stringify(result)}`);
  assert.equal(typeof result, "string", "the host transcribed the take");
  if (!result) return;
  await session.waitFor(`document.querySelector('${tone} ${byTestId("recorder.row.transcript")}')?.title === ${JSON.stringify(result)}`, 10_000);

  // Copied with a real click (the clipboard wants a user gesture), then kept in the word bank.
  await pointerClick(session, `${tone} ${byTestId("recorder.row.copy")}`);
  await session.waitFor(`document.querySelector('${tone} ${byTestId("recorder.row.copy")}').title !== 'Copy transcription'`, 5_000);
  assert.equal(await session.execute(`return document.querySelector('${tone} ${byTestId("recorder.row.copy")}').title`), "Copied to clipboard");
  await pointerClick(session, `${tone} ${byTestId("recorder.row.wordbank")}`);
  await session.waitFor(`document.querySelector('${tone} ${byTestId("recorder.row.wordbank")}').title === 'Saved to Word Bank'`, 10_000);
  const entries = await (await fetch(`${service.origin}/api/trpc/wordbank.list?input=${encodeURIComponent(JSON.stringify({ json: {} }))}`, { headers: { authorization: `Bearer ${token}` } })).json();
  assert.deepEqual(
    entries.result.data.json.map((e) => ({ word: e.word, notes: e.notes, kind: e.source?.kind })),
    [{ word: "Tone take", notes: result, kind: "recording" }],
  );
});

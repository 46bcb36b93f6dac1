// Realtime dictation through the real desktop host: the page initialises a
// pipeline on the random-weight test model, starts it, hears spoken audio
// through a PulseAudio virtual microphone (ALSA "default"), and receives
// "transcription-event" events until stop and dispose.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { Driver, ROOT, TEST_BINARY, makeProfile } from "./webdriver.mjs";

const APP_ID = "app.songloft.zez";
const TEST_MODEL = join(ROOT, "build/test/test-models/ggml-test.bin");
const VIRTUAL_MIC = join(ROOT, "scripts/virtual-mic.sh");

describe("realtime dictation", () => {
  let profile, driver, session, pulseDir, env;

  const call = async (name, args) => {
    const r = await session.run(
      "(name, args) => window.songloftHost.invoke(name, args).then((v) => JSON.stringify(v))",
      [name, args],
    );
    return r.error !== undefined ? { error: r.error } : { value: JSON.parse(r.value) };
  };
  const events = async () => (await session.execute("return window.__dictation.slice()")).map((e) => JSON.parse(e));
  const waitForEvent = async (predicate, timeoutMs) => {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const all = await events();
      if (all.some(predicate)) return all;
      if (Date.now() > deadline) assert.fail(`event not seen in ${timeoutMs} ms: ${JSON.stringify(all)}`);
      await sleep(200);
    }
  };

  before(async () => {
    profile = makeProfile();
    pulseDir = join(profile.root, "pulse");
    const started = execFileSync("bash", [VIRTUAL_MIC, "start", pulseDir], { encoding: "utf8" });
    env = { ...profile.env, PULSE_SERVER: started.trim().split("=")[1] };
    const models = join(profile.env.XDG_DATA_HOME, APP_ID, "models");
    mkdirSync(models, { recursive: true });
    copyFileSync(TEST_MODEL, join(models, "ggml-tiny.en.bin"));
    driver = await Driver.start(env);
    session = await driver.newSession(TEST_BINARY);
    await session.waitFor("document.readyState === 'complete' && !!window.songloftHost");
    await session.execute(
      "window.__dictation = []; window.songloftHost.listen('transcription-event', (e) => window.__dictation.push(JSON.stringify(e)));",
    );
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    if (pulseDir) execFileSync("bash", [VIRTUAL_MIC, "stop", pulseDir]);
    profile?.dispose();
  });

  test("start before initialise is refused with its text", async () => {
    assert.deepEqual(await call("whisper_start", {}), {
      error: "Whisper not initialized. Call whisper_initialize first.",
    });
  });

  test("spoken audio becomes speech events and a final, in the page, before stop answers", async () => {
    // One recognition pass only: with random weights each costs seconds.
    const config = { modelSize: "tiny.en", threads: 2, language: "en", partialEmitIntervalMs: 600000 };
    const init = await call("whisper_initialize", { config });
    assert.deepEqual(init, { value: null });
    assert.deepEqual(await call("whisper_start", {}), { value: null });

    const wav = join(profile.root, "spoken.wav");
    const padded = join(profile.root, "spoken-padded.wav");
    execFileSync("espeak-ng", ["-w", wav, "Write the chorus again, with the rain on the window."]);
    execFileSync("sox", [wav, "-r", "48000", "-c", "2", padded, "pad", "0.5", "0.5"]);
    // The sound server may take a moment to start delivering to a new stream.
    await sleep(2000);
    execFileSync("bash", [VIRTUAL_MIC, "play", pulseDir, padded], { env: { ...process.env, ...env } });

    // The energy detector ends the utterance after 2.5 s of quiet.
    await waitForEvent((e) => e.kind === "final", 300_000);
    assert.deepEqual(await call("whisper_stop", {}), { value: null });
    assert.deepEqual(await call("whisper_dispose", {}), { value: null });

    const all = await events();
    const kinds = all.map((e) => (e.kind === "vadEvent" ? e.event_type : e.kind === "stateChange" ? e.state : e.kind));
    assert.deepEqual(kinds.slice(0, 3), ["ready", "listening", "speech_start"], JSON.stringify(all));
    assert.equal(kinds.at(-1), "ready");
    const end = kinds.indexOf("speech_end");
    const final = kinds.indexOf("final");
    assert.ok(end > 2 && final > end, JSON.stringify(kinds));
    const f = all[final];
    assert.deepEqual(Object.keys(f), ["kind", "text", "segments", "confidence", "audio_start_ms", "audio_end_ms", "processing_ms"]);
    assert.ok(f.audio_start_ms <= f.audio_end_ms);
    for (const e of all.filter((e) => e.kind === "partial")) {
      assert.match(e.segment_id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    }
  });
});

// The speech-model, offline-transcription and file commands of the real
// desktop host, driven through the page's bridge. Models are the random-weight
// test model; speech comes from espeak-ng at test time. Native dialogs are
// answered through the test build's dialog script.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { Driver, ROOT, TEST_BINARY, makeProfile } from "./webdriver.mjs";

const APP_ID = "app.songloft.zez";
const TEST_MODEL = join(ROOT, "build/test/test-models/ggml-test.bin");

describe("speech models and file commands", () => {
  let profile, driver, session, models, tmp;

  // Results are re-read inside the page as JSON text: WebDriver's own
  // transport does not keep key order.
  const call = async (name, args) => {
    const r = await session.run(
      "(name, args) => window.songloftHost.invoke(name, args).then((v) => JSON.stringify(v))",
      [name, args],
    );
    return r.error !== undefined ? { error: r.error } : { value: JSON.parse(r.value) };
  };

  before(async () => {
    profile = makeProfile();
    tmp = join(profile.root, "tmp");
    mkdirSync(tmp, { recursive: true });
    models = join(profile.env.XDG_DATA_HOME, APP_ID, "models");
    mkdirSync(models, { recursive: true });
    copyFileSync(TEST_MODEL, join(models, "ggml-test.bin"));
    writeFileSync(join(models, "ggml-tiny.en.bin.part"), "half a download");
    driver = await Driver.start({ ...profile.env, TMPDIR: tmp });
    session = await driver.newSession(TEST_BINARY);
    await session.waitFor("document.readyState === 'complete' && !!window.songloftHost");
  });

  after(async () => {
    await session?.close();
    await driver?.stop();
    profile?.dispose();
  });

  test("get_available_models lists complete files with keys in order", async () => {
    const { value } = await call("get_available_models", {});
    assert.deepEqual(value, [
      { name: "ggml-test.bin", size_bytes: readFileSync(TEST_MODEL).length, path: join(models, "ggml-test.bin") },
    ]);
    assert.deepEqual(Object.keys(value[0]), ["name", "size_bytes", "path"]);
  });

  test("download_whisper_model refuses names outside the catalogue", async () => {
    assert.deepEqual(await session.invoke("download_whisper_model", { modelName: "base.en" }), {
      error: "'base.en' is not a model this app can download",
      type: "string",
    });
  });

  test("a recording is saved, transcribed and its temporary file removed", async () => {
    const wav = join(profile.root, "spoken.wav");
    execFileSync("espeak-ng", ["-w", wav, "Every verse needs a hook."]);
    const saved = await call("save_audio_temp", { audioBytes: [...readFileSync(wav)] });
    assert.match(saved.value, new RegExp(`^${tmp}/whisper-[0-9a-f]+-\\d+\\.wav$`));
    assert.deepEqual(readFileSync(saved.value), readFileSync(wav));

    const r = await call("transcribe_audio_local", {
      audioPath: saved.value,
      modelName: "ggml-test.bin",
      language: null,
      initialPrompt: null,
    });
    assert.ok(r.value, JSON.stringify(r));
    assert.deepEqual(Object.keys(r.value), ["text", "segments"]);
    assert.ok(r.value.segments.length > 0);
    for (const s of r.value.segments) assert.deepEqual(Object.keys(s), ["text", "start_ms", "end_ms"]);
    assert.equal(r.value.text, r.value.segments.map((s) => s.text).join(""));
    assert.equal(existsSync(saved.value), false);
  });

  test("transcription failures give their texts and keep the recording", async () => {
    const saved = await call("save_audio_temp", { audioBytes: [1, 2, 3] });
    const cases = [
      ["base.en", "'base.en' is not a model file name"],
      ["ggml-medium.bin", "Model 'ggml-medium.bin' not downloaded — use download_whisper_model first"],
      ["ggml-test.bin", "Audio decode: Invalid WAV: no RIFF tag found"],
    ];
    for (const [modelName, text] of cases) {
      assert.deepEqual(await session.invoke("transcribe_audio_local", { audioPath: saved.value, modelName }), {
        error: text,
        type: "string",
      });
    }
    assert.ok(existsSync(saved.value));
  });

  test("export_text_file: cancel writes nothing, a chosen path is written and replaced", async () => {
    const target = join(profile.root, "lyrics.txt");
    await call("test.queue_dialog_answer", { answer: null });
    assert.deepEqual(await call("export_text_file", { suggestedName: "lyrics.txt", contents: "first" }), {
      value: false,
    });
    assert.equal(existsSync(target), false);

    writeFileSync(target, "an older and much longer text");
    await call("test.queue_dialog_answer", { answer: target });
    const written = await call("export_text_file", {
      suggestedName: "lyrics.txt",
      contents: "second",
      filterName: "Text",
      filterExtensions: ["txt"],
    });
    assert.deepEqual(written, { value: true });
    assert.equal(readFileSync(target, "utf8"), "second");

    await call("test.queue_dialog_answer", { answer: null });
    await call("export_text_file", { suggestedName: "x.txt", contents: "", filterName: "Text", filterExtensions: null });
    const seen = (await call("test.dialogs_seen", {})).value.filter((s) => s.kind === "save");
    assert.deepEqual(
      seen.map((s) => [s.detail, s.filter]),
      [
        ["lyrics.txt", null],
        ["lyrics.txt", { name: "Text", extensions: ["txt"] }],
        ["x.txt", null], // a name without extensions shows no filter
      ],
    );
  });

  test("pick_folder answers the chosen path or null", async () => {
    await call("test.queue_dialog_answer", { answer: profile.root });
    await call("test.queue_dialog_answer", { answer: null });
    assert.deepEqual(await call("pick_folder", {}), { value: profile.root });
    assert.deepEqual(await call("pick_folder", {}), { value: null });
  });

  test("open_log_folder creates the folder and opens it; hardware is CPU only", async () => {
    const logs = join(profile.env.XDG_STATE_HOME, APP_ID, "logs");
    assert.deepEqual(await call("open_log_folder", {}), { value: null });
    assert.ok(existsSync(logs));
    const opened = (await call("test.dialogs_seen", {})).value.filter((s) => s.kind === "open");
    assert.deepEqual(opened.map((s) => s.detail), [logs]);

    const { value } = await call("get_hardware_info", {});
    assert.deepEqual(Object.keys(value), ["cpuCores", "gpuAvailable", "gpuBackend"]);
    assert.ok(Number.isInteger(value.cpuCores) && value.cpuCores >= 1);
    assert.equal(value.gpuAvailable, false);
    assert.equal(value.gpuBackend, "CPU only");
  });

  test("nothing of ours is left in the temporary folder but the failed recording", () => {
    assert.equal(readdirSync(tmp).filter((f) => f.startsWith("whisper-")).length, 1);
  });
});

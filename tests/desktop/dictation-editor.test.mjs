// Dictation from the editor in the real window: a saved song, the Dictate
// button, speech played into a virtual microphone, the host's realtime engine
// on the confident test model (one encoder pass and a few decoder steps, as
// with real weights), and a final that lands at the dictation cursor, makes
// the song dirty and is saved. Then a start without any model: the host's own
// text in the error line, and the editor goes on working. The Silero overlay
// is photographed under build/test-artifacts/dictation/.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";

import { ROOT, byTestId } from "./webdriver.mjs";
import { playIntoMicrophone, screenshot, serviceCall, spokenFile, startApp, stopApp } from "./appSteps.mjs";

const SHOTS = join(ROOT, "build/test-artifacts/dictation");
const email = `dictate${Date.now()}@example.test`;
const password = "a long enough password";

const app = {};
let session, profile, modelsDir;

before(async () => {
  await startApp(app, {
    email,
    password,
    microphone: true,
    modelAs: "ggml-tiny.en.bin",
    // The neural detector with its live overlay, which the picture is of.
    beforeApp: async (service) => {
      const { token } = await serviceCall(service, "auth.login", { email, password });
      await serviceCall(service, "user.patchPreferences", { recording: { vadEngine: "silero" }, advanced: { showVadDebugOverlay: true } }, token);
    },
  });
  ({ session, profile, modelsDir } = app);
});

after(() => stopApp(app));

const text = (id) => `document.querySelector('${byTestId(id)}')?.textContent`;
const lyrics = () => session.execute(`return document.querySelector('${byTestId("editor.lyrics")}').value;`);
const statusIs = (s, ms = 20_000) => session.waitFor(`${text("editor.save-status")} === ${JSON.stringify(s)}`, ms);


test("Dictate, speak into the microphone, a final lands at the dictation cursor and is saved; Stop ends it", async () => {
  await session.waitFor(`document.querySelector('${byTestId("account.sign-in")}')`, 30_000);
  await session.fill(byTestId("account.sign-in.email"), email);
  await session.fill(byTestId("account.sign-in.password"), password);
  await session.click(byTestId("account.sign-in.submit"));
  await session.waitFor(`document.querySelector('${byTestId("songs.list")}')`, 30_000);

  await session.click(byTestId("songs.new"));
  await statusIs("New");
  await session.fill("#song-title-input", "Tideline");
  await session.fill(byTestId("editor.lyrics"), "First line\nSecond line");
  await session.click(byTestId("editor.save"));
  await statusIs("Saved");
  await session.waitFor(`document.querySelector('${byTestId("editor.dictate")}')`, 20_000);
  const before = await lyrics();
  assert.equal(before, "First line\nSecond line\n");

  // The writer puts the caret at the end of the first line with the keyboard.
  await session.execute(`const f = document.querySelector('${byTestId("editor.lyrics")}');
    f.focus(); f.setSelectionRange(10, 10);
    f.dispatchEvent(new KeyboardEvent('keyup', { key: 'ArrowLeft', bubbles: true }));`);

  await session.click(byTestId("editor.dictate"));
  // Loading the model takes a moment; a failure would show in the error line instead.
  await session.waitFor(
    `${text("editor.dictate")} === 'Stop' || document.querySelector('.editor-transcription-error')`,
    60_000,
  );
  assert.equal(await session.execute("return document.querySelector('.editor-transcription-error')?.textContent ?? null"), null);
  assert.equal(await session.execute(`return document.querySelector('${byTestId("editor.dictate")}').className`), "button editor-button editor-mic-btn recording");
  // The overlay needs the detector's first diagnostic, which comes with the first frames.
  await session.waitFor("document.querySelector('.vad-overlay')", 20_000);

  const padded = spokenFile(profile.root, "Hold the last line longer, and let the chorus breathe.", { tail: 1.5 });
  // The sound server may take a moment to deliver to a new stream.
  await sleep(1000);
  const playing = playIntoMicrophone(app, padded);
  // Photographed while the voice is heard: the bar is lit and a start is marked.
  await session.waitFor("document.querySelector('.vad-overlay-bar--active') && document.querySelector('.vad-overlay-boundary--speech_start')", 10_000);
  await screenshot(session, SHOTS, "desktop-overlay-silero.png");
  await playing;

  // End of speech, one pass, one final: the lyrics gain words at the cursor and nowhere else.
  await session.waitFor(`document.querySelector('${byTestId("editor.lyrics")}').value !== ${JSON.stringify(before)}`, 60_000);
  const after = await lyrics();
  assert.ok(after.startsWith("First line ") && after.endsWith("\nSecond line\n"), JSON.stringify(after));
  assert.ok(/[a-z]/i.test(after.slice("First line ".length, after.length - "\nSecond line\n".length)), JSON.stringify(after));
  assert.equal(await session.execute(`return document.activeElement?.getAttribute('data-testid')`), "editor.lyrics");
  await statusIs("Unsaved changes", 5_000).catch(async () => assert.equal(await session.execute(`return ${text("editor.save-status")}`), "Saved"));
  // Autosave, after the idle pause, writes it.
  await statusIs("Saved", 30_000);

  await session.click(byTestId("editor.dictate"));
  await session.waitFor(`${text("editor.dictate")} === 'Dictate'`, 30_000);
  assert.equal(await session.execute("return document.querySelector('.vad-overlay')"), null);

  // What was saved is what the service holds: a reload shows it.
  await session.execute("location.reload();");
  await session.waitFor(`document.querySelector('${byTestId("songs.list")}')`, 30_000);
  const card = `[...document.querySelectorAll('${byTestId("songs.card")} button')].find((b) => b.textContent.includes('Tideline'))`;
  await session.waitFor(card);
  await session.execute(`${card}.click();`);
  await session.waitFor(`document.querySelector('${byTestId("editor.lyrics")}')?.value === ${JSON.stringify(after)}`);
});

test("a start with no model shows the host's text in the error line, and the editor stays usable", async () => {
  rmSync(join(modelsDir, "ggml-tiny.en.bin"));
  await session.waitFor(`document.querySelector('${byTestId("editor.dictate")}')`, 20_000);
  await session.click(byTestId("editor.dictate"));
  await session.waitFor("document.querySelector('.editor-transcription-error')", 30_000);
  const shown = await session.execute("return document.querySelector('.editor-transcription-error').textContent");
  assert.equal(shown, `No whisper models found in ${modelsDir}. Please download a model via Settings → Recording & Audio.`);
  assert.equal(await session.execute(`return ${text("editor.dictate")}`), "Dictate");
  await screenshot(session, SHOTS, "desktop-missing-model.png");

  const was = await lyrics();
  await session.fill(byTestId("editor.lyrics"), `${was}Third line\n`);
  await statusIs("Unsaved changes");
  await statusIs("Saved", 30_000);

  // The way to the models: the settings page that downloads them.
  await session.click(byTestId("editor.dictation-models"));
  await session.waitFor(`document.querySelector('${byTestId("settings.page.recording")}') && document.querySelector('${byTestId("settings.models")}')`);
});

// Dictation in the editor, in a real browser against the real service, with
// the desktop host played by a page script installed before the app loads. It
// answers the dictation commands as the host does and lets the test deliver
// "transcription-event" payloads in the host's own shapes, so what is checked
// is the app's side: commands sent, text at the dictation cursor, the song
// saved, the error line. Screenshots in both themes land in
// build/test-artifacts/dictation/.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startStack, uniqueEmail } from './harness.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const SHOTS = path.join(ROOT, 'build/test-artifacts/dictation');
const password = 'a long enough password';
const MISSING =
  'No whisper models found in /home/writer/.local/share/app.songloft.zez/models. Please download a model via Settings → Recording & Audio.';

let stack;
before(async () => {
  mkdirSync(SHOTS, { recursive: true });
  stack = await startStack();
});
after(async () => {
  await stack?.stop();
});

// Runs in the page before any of its scripts: the bridge the desktop host injects.
function installFakeHost() {
  const listeners = new Map();
  const emit = (event, payload) => {
    for (const cb of [...(listeners.get(event) ?? [])]) cb(JSON.parse(JSON.stringify(payload)));
  };
  const fake = {
    calls: [],
    failures: {},
    emit: (payload) => emit('transcription-event', payload),
  };
  const answers = {
    client_platform: () => 'linux-x86_64',
    get_available_models: () => [],
    whisper_initialize: () => emit('transcription-event', { kind: 'stateChange', state: 'ready' }),
    whisper_start: () => emit('transcription-event', { kind: 'stateChange', state: 'listening' }),
    whisper_stop: () => emit('transcription-event', { kind: 'stateChange', state: 'ready' }),
    whisper_dispose: () => undefined,
  };
  window.__fakeHost = fake;
  window.songloftHost = {
    invoke(name, args) {
      fake.calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
      // The host rejects with its error text as a plain string.
      if (fake.failures[name] !== undefined) return Promise.reject(fake.failures[name]);
      const answer = answers[name];
      if (!answer) return Promise.reject(`Unknown command: ${name}`);
      return Promise.resolve(answer() ?? null);
    },
    listen(event, cb) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(cb);
      return () => set.delete(cb);
    },
  };
}

async function signedIn({ host = true, prefs = {} } = {}) {
  const email = uniqueEmail('dictation');
  await stack.register(email, password);
  const { token } = await stack.call(null, 'auth.login', { email, password });
  await stack.call(token, 'user.patchPreferences', { appearance: { theme: 'system' }, ...prefs });
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme: 'dark' });
  if (host) await context.addInitScript(installFakeHost);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await stack.signIn(page, email, password);
  return { page, context, errors };
}

/** A saved song with these lyrics, open in the editor. */
async function savedSong(page, title, lyrics) {
  await page.getByTestId('songs.new').click();
  await page.locator('#song-title-input').fill(title);
  await page.getByTestId('editor.lyrics').fill(lyrics);
  await page.getByTestId('editor.save').click();
  await page.waitForFunction(() => document.querySelector('[data-testid="editor.save"]')?.textContent === 'Save');
  await statusIs(page, 'Saved');
  // Filling the lyrics opened word completion; the pictures are of dictation.
  await page.keyboard.press('Escape');
}

const statusIs = (page, text) =>
  page.waitForFunction((t) => document.querySelector('[data-testid="editor.save-status"]')?.textContent === t, text, { timeout: 20_000 });
const emit = (page, payload) => page.evaluate((p) => window.__fakeHost.emit(p), payload);
const calls = (page) => page.evaluate(() => window.__fakeHost.calls.map((c) => c.name).filter((n) => n.startsWith('whisper_') || n === 'get_available_models'));
const final = (text) => ({ kind: 'final', text, segments: [{ text, startTime: 0, endTime: 1.2, confidence: 0.9 }], confidence: 0.9, audio_start_ms: 1, audio_end_ms: 2, processing_ms: 300 });

test('spoken "comma new line" becomes punctuation and a line break at the dictation cursor, "scratch that" takes the last word, and the song saves', async () => {
  const { page, context, errors } = await signedIn({ prefs: { recording: { vadEngine: 'energy' } } });
  // Saving gives the lyrics their final line feed.
  await savedSong(page, 'Harbour', 'Rain on the window');
  const lyrics = page.getByTestId('editor.lyrics');
  const mic = page.getByTestId('editor.dictate');

  // The cursor goes where the writer put the caret with the keys.
  await lyrics.click();
  await page.keyboard.press('Control+Home');
  for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowRight');
  // At the end of "Rain" the field offers words that start with it.
  await page.getByTestId('editor.suggestions').waitFor();
  await mic.click();
  await page.waitForFunction(() => document.querySelector('.editor-mic-btn')?.textContent === 'Stop');
  assert.equal(await mic.getAttribute('class'), 'button editor-button editor-mic-btn recording');
  assert.deepEqual(await calls(page), ['whisper_initialize', 'whisper_start']);
  const config = await page.evaluate(() => window.__fakeHost.calls.find((c) => c.name === 'whisper_initialize').args.config);
  assert.deepEqual(Object.keys(config), ['modelSize', 'language', 'vadEnabled', 'chunkMs', 'rollingBufferMs', 'partialEmitIntervalMs', 'silenceThresholdMs', 'threads', 'maxTokens', 'initialPrompt', 'vadEngine']);
  assert.deepEqual([config.modelSize, config.partialEmitIntervalMs, config.silenceThresholdMs], ['tiny.en', 1500, 1800]);

  await emit(page, { kind: 'vadEvent', event_type: 'speech_start', timestamp: Date.now(), confidence: 1, vad_engine: 'energy' });
  await emit(page, { kind: 'partial', text: ' Falls hard', segment_id: '0b7c1f0e-6a8e-4d55-9a4e-2f1d8c3b9a10', audio_start_ms: 1, audio_end_ms: 2 });
  await page.getByText('Falls hard', { exact: true }).waitFor();
  await emit(page, final(' Falls hard, comma, new line.'));
  await page.waitForFunction(() => document.querySelector('[data-testid="editor.lyrics"]').value !== 'Rain on the window\n');
  assert.equal(await lyrics.inputValue(), 'Rain falls hard,\n on the window\n');
  assert.equal(await page.locator('.dictation-preview--flash').textContent(), ',↵');
  // That list was for the text before the words landed.
  assert.equal(await page.getByTestId('editor.suggestions').count(), 0);
  // The flash sits just under the dictation cursor, now at the start of the second line.
  const place = await page.evaluate(() => {
    const line = document.querySelectorAll('.overlay-line')[1].getBoundingClientRect();
    const preview = document.querySelector('.dictation-preview').getBoundingClientRect();
    const pad = parseFloat(getComputedStyle(document.querySelector('.lyrics-textarea')).paddingLeft);
    const box = document.querySelector('.lyrics-textarea').getBoundingClientRect();
    return { below: preview.top - line.bottom, fromStart: preview.left - (box.left + pad) };
  });
  assert.ok(Math.abs(place.below - 4) <= 3 && Math.abs(place.fromStart) <= 3, JSON.stringify(place));
  await statusIs(page, 'Unsaved changes');
  // The caret went with the words, and the field has the focus back.
  assert.deepEqual(await page.evaluate(() => [document.activeElement?.getAttribute('data-testid'), document.activeElement.selectionStart]), ['editor.lyrics', 17]);
  await page.screenshot({ path: path.join(SHOTS, 'browser-commands-dark.png') });

  await emit(page, final('Scratch that.'));
  await page.waitForFunction(() => document.querySelector('[data-testid="editor.lyrics"]').value === 'Rain falls \n on the window\n');
  assert.equal(await page.locator('.dictation-preview__glyph').textContent(), '✕');

  // An engine failure that costs one pass is not shown; the session goes on.
  await emit(page, { kind: 'error', code: 'inference_failed', message: 'one pass failed', recoverable: true });
  await emit(page, final('Pours'));
  await page.waitForFunction(() => document.querySelector('[data-testid="editor.lyrics"]').value === 'Rain falls pours\n on the window\n');
  assert.equal(await page.locator('.editor-transcription-error').count(), 0);

  await mic.click();
  await page.waitForFunction(() => document.querySelector('.editor-mic-btn')?.textContent === 'Dictate');
  assert.deepEqual((await calls(page)).slice(-2), ['whisper_stop', 'whisper_dispose']);
  // Autosave writes what dictation wrote; a reload shows the stored copy.
  await statusIs(page, 'Saved');
  await page.reload();
  await page.getByTestId('songs.card').filter({ hasText: 'Harbour' }).getByRole('button', { name: /Harbour/ }).click();
  assert.equal(await lyrics.inputValue(), 'Rain falls pours\n on the window\n');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a start without the model shows the host text and a way to the models page; the editor stays usable', async () => {
  const { page, context, errors } = await signedIn();
  await savedSong(page, 'Quiet', 'First line');
  await page.evaluate((text) => (window.__fakeHost.failures.whisper_initialize = text), MISSING);
  await page.getByTestId('editor.dictate').click();
  const line = page.locator('.editor-transcription-error');
  await line.waitFor();
  assert.equal(await line.textContent(), MISSING);
  assert.equal(await page.getByTestId('editor.dictate').textContent(), 'Dictate');
  assert.deepEqual(await calls(page), ['whisper_initialize', 'whisper_dispose']);
  await page.screenshot({ path: path.join(SHOTS, 'browser-missing-model-dark.png') });
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(() => document.querySelector('[data-testid="shell.signed-in"]')?.getAttribute('data-theme') === 'light');
  await page.screenshot({ path: path.join(SHOTS, 'browser-missing-model-light.png') });

  // Typing still works and still saves.
  await page.getByTestId('editor.lyrics').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type('Second line');
  assert.equal(await page.getByTestId('editor.lyrics').inputValue(), 'First line\nSecond line');
  await statusIs(page, 'Saved');

  await page.getByTestId('editor.dictation-models').click();
  await page.getByTestId('settings.page.recording').waitFor();
  assert.equal(await page.getByTestId('settings.models').count(), 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the Silero overlay shows P(speech), the detector state and the boundaries, in both themes', async () => {
  const { page, context } = await signedIn({ prefs: { recording: { vadEngine: 'silero' }, advanced: { showVadDebugOverlay: true } } });
  await savedSong(page, 'Overlay', 'Verse one\nline two');
  await page.getByTestId('editor.dictate').click();
  await page.waitForFunction(() => document.querySelector('.editor-mic-btn')?.textContent === 'Stop');
  const config = await page.evaluate(() => window.__fakeHost.calls.find((c) => c.name === 'whisper_initialize').args.config);
  assert.deepEqual([config.vadEngine, config.debugOverlay, config.partialEmitIntervalMs, config.silenceThresholdMs], ['silero', true, 800, 700]);
  const now = Date.now();
  await emit(page, { kind: 'vadEvent', event_type: 'speech_start', timestamp: now - 2000, confidence: 1, vad_engine: 'silero' });
  await emit(page, { kind: 'vadEvent', event_type: 'speech_end', timestamp: now - 1000, confidence: 1, vad_engine: 'silero' });
  await emit(page, { kind: 'vadEvent', event_type: 'speech_start', timestamp: now, confidence: 1, vad_engine: 'silero' });
  await emit(page, { kind: 'sileroDiagnostic', p_speech: 0.8234, state: 'speaking', vad_engine: 'silero', timestamp: now });
  await emit(page, { kind: 'partial', text: 'and the tide comes', segment_id: '0b7c1f0e-6a8e-4d55-9a4e-2f1d8c3b9a10', audio_start_ms: 1, audio_end_ms: 2 });
  const overlay = page.locator('.vad-overlay');
  await overlay.waitFor();
  assert.equal(await overlay.locator('.vad-overlay-value').textContent(), '0.82');
  assert.equal(await overlay.locator('.vad-overlay-state').getAttribute('data-state'), 'speaking');
  assert.deepEqual(await overlay.locator('.vad-overlay-boundary').allTextContents(), ['▶', '■', '▶']);
  await page.screenshot({ path: path.join(SHOTS, 'browser-overlay-dark.png') });
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(() => document.querySelector('[data-testid="shell.signed-in"]')?.getAttribute('data-theme') === 'light');
  await page.screenshot({ path: path.join(SHOTS, 'browser-overlay-light.png') });
  await context.close();
});

test('a plain browser has no mic button', async () => {
  const { page, context } = await signedIn({ host: false });
  await savedSong(page, 'Plain', 'words');
  // The save button is there, so the editor header is drawn; the mic never joins it.
  await page.waitForTimeout(500);
  assert.equal(await page.locator('.editor-mic-btn').count(), 0);
  await context.close();
});

// The Voice Recorder page in real Chromium against the real service, with
// Chromium's fake microphone: its built-in beep for recording and the length
// limit, a WAV file with silent head and tail for trimming, and no fake
// device at all for the failure to open a microphone.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { CHROMIUM_FLAGS, startStack, uniqueEmail } from './harness.mjs';
import { recorderOn, storedTakes, toneWav } from './recorderSteps.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const { chromium } = createRequire(path.join(ROOT, 'ui/package.json'))('playwright-core');
const ARTIFACTS = path.join(ROOT, 'build/test-artifacts/recorder');
const password = 'correct horse battery';
const FAKE_MIC = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'];


let stack;
let scratch;
let beepBrowser;
let fileBrowser;
before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), 'recorder-page-'));
  const clip = path.join(scratch, 'head-tail.wav');
  toneWav(clip, { rate: 48000, hz: 440, head: 1.5, tone: 1.5, tail: 3 });
  stack = await startStack();
  const launch = (extra) => chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: [...CHROMIUM_FLAGS, ...FAKE_MIC, ...extra] });
  beepBrowser = await launch([]);
  // %noloop: the file plays once and the microphone is silent afterwards, so the take has a silent tail.
  fileBrowser = await launch([`--use-file-for-fake-audio-capture=${clip}%noloop`]);
  mkdirSync(ARTIFACTS, { recursive: true });
});
after(async () => {
  await beepBrowser?.close().catch(() => {});
  await fileBrowser?.close().catch(() => {});
  await stack?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// Runs before the page's scripts: the bridge the desktop host injects, answering
// the recorder's three commands as the host does; the transcription waits
// until the test lets it go, so the row can be seen working.
function installFakeHost() {
  const fake = { calls: [] };
  let release;
  const held = new Promise((r) => (release = r));
  fake.release = (text) => release({ text, segments: [] });
  const answers = {
    client_platform: () => 'linux-x86_64',
    get_available_models: () => [{ name: 'ggml-base.en.bin', size: 147964211 }],
    save_audio_temp: () => '/tmp/songloft-take.wav',
    transcribe_audio_local: () => held,
  };
  window.__fakeHost = fake;
  window.songloftHost = {
    invoke(name, args) {
      fake.calls.push({ name, args: name === 'save_audio_temp' ? { bytes: args.audioBytes.length } : JSON.parse(JSON.stringify(args ?? {})) });
      return Promise.resolve(answers[name]?.() ?? null);
    },
    listen: () => () => undefined,
  };
}

async function signedIn(browser, { recording = {}, colorScheme = 'dark', host = false } = {}) {
  const email = uniqueEmail('recpage');
  await stack.register(email, password);
  const { token } = await stack.call(null, 'auth.login', { email, password });
  await stack.call(token, 'user.patchPreferences', { appearance: { theme: 'system' }, recording: { autoLabel: true, autoLabelFormat: '{song} take {count}', ...recording } });
  const context = await browser.newContext({ viewport: { width: 1280, height: 820 }, colorScheme });
  if (host) await context.addInitScript(installFakeHost);
  const page = await context.newPage();
  const errors = [];
  const logged = [];
  page.on('pageerror', (e) => errors.push(e));
  page.on('console', (m) => m.type() === 'error' && logged.push(m.text()));
  await stack.signIn(page, email, password);
  return { page, context, errors, logged };
}




const barHeights = (page) => page.$$eval('.recorder-visualizer .visualizer-bar', (bars) => bars.map((b) => parseFloat(b.style.height)));
const status = (page) => page.getByTestId('recorder.page.status');

test('record, stop: the take is listed with its label and duration, the bars move while recording and rest after', async () => {
  const { page, context, errors } = await signedIn(beepBrowser, { recording: { silenceTrimming: false, visualizerStyle: 'mirror' } });
  await recorderOn(page, 'Harbour Lights');
  assert.equal(await page.locator('.recorder-visualizer').getAttribute('data-style'), 'mirror');
  assert.equal((await barHeights(page)).length, 12);
  const record = page.getByTestId('recorder.page.record');
  assert.equal(await record.getAttribute('aria-label'), 'Start recording');

  await record.click();
  await status(page).filter({ hasText: 'Recording...' }).waitFor();
  assert.equal(await record.getAttribute('aria-label'), 'Stop recording');
  assert.match((await record.getAttribute('class')) ?? '', /\brecording\b/);
  // The fake device beeps: some frame must lift a bar above its resting height.
  await page.waitForFunction(() => [...document.querySelectorAll('.visualizer-bar')].some((b) => parseFloat(b.style.height) > 25), null, { timeout: 10_000 });
  await page.getByTestId('recorder.page.duration').filter({ hasText: '00:02' }).waitFor({ timeout: 10_000 });
  await page.screenshot({ path: path.join(ARTIFACTS, 'recorder-page-recording-dark.png') });
  await page.getByTestId('recorder.page.duration').filter({ hasText: '00:03' }).waitFor({ timeout: 10_000 });
  await record.click();
  await status(page).filter({ hasText: 'Ready to record' }).waitFor();
  const row = page.getByTestId('recorder.row').first();
  await row.getByText('Harbour Lights take 1').waitFor();
  assert.match(await row.textContent(), /00:0[34]/);
  assert.deepEqual(await barHeights(page), new Array(12).fill(20));
  assert.equal(await page.getByTestId('recorder.page.duration').textContent(), '00:00');

  const takes = await storedTakes(page);
  assert.equal(takes.length, 1);
  // Nothing to trim in a steady beep: the take stays as captured, Opus in WebM.
  assert.equal(takes[0].type, 'audio/webm');
  assert.ok(takes[0].seconds > 2.5 && takes[0].seconds < 4.5, `kept ${takes[0].seconds} s`);
  assert.deepEqual(errors, []);

  // Changing the song stops the take that is playing.
  await page.evaluate(() => {
    const play = HTMLMediaElement.prototype.play;
    window.__audios = [];
    HTMLMediaElement.prototype.play = function () {
      window.__audios.push(this);
      return play.call(this);
    };
  });
  await row.getByTestId('recorder.row.play').click();
  await page.waitForFunction(() => window.__audios.some((a) => !a.paused));
  await page.getByTestId('recorder.page.song').selectOption('');
  await page.getByText('Select a song to see its recordings').waitFor();
  assert.equal(await page.evaluate(() => window.__audios.every((a) => a.paused)), true);
  assert.ok(await page.getByText('No song selected — recordings need a song').isVisible());
  assert.equal(await page.getByTestId('recorder.page.record').isDisabled(), true);
  await page.screenshot({ path: path.join(ARTIFACTS, 'recorder-page-no-song-dark.png') });
  await page.getByTestId('recorder.page.song').selectOption({ label: 'Harbour Lights' });
  await row.getByText('Harbour Lights take 1').waitFor();

  for (const scheme of ['dark', 'light']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.waitForTimeout(200);
    await page.screenshot({ path: path.join(ARTIFACTS, `recorder-page-${scheme}.png`) });
  }
  await context.close();
});

test('a limit of one minute stops the take by itself at 01:00 and keeps it', async () => {
  const { page, context, errors } = await signedIn(beepBrowser, { recording: { silenceTrimming: false, maxDurationMinutes: 1 } });
  await recorderOn(page, 'Long Take');
  // Page time is ours from here on; the audio thread keeps its own.
  await page.clock.install();
  await page.getByTestId('recorder.page.record').click();
  await status(page).filter({ hasText: 'Recording...' }).waitFor();
  await page.clock.runFor(59_000);
  assert.equal(await page.getByTestId('recorder.page.duration').textContent(), '00:59');
  assert.equal(await status(page).textContent(), 'Recording...');
  await page.clock.runFor(1_000);
  await status(page).filter({ hasText: 'Ready to record' }).waitFor();
  const row = page.getByTestId('recorder.rows').locator('li').first();
  await row.getByText('Long Take take 1').waitFor();
  assert.match(await row.textContent(), /01:00/);
  assert.deepEqual((await storedTakes(page)).map((t) => [t.label, t.duration]), [['Long Take take 1', 60]]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the end of the song's metronome count-in starts recording", async () => {
  const { page, context, errors } = await signedIn(beepBrowser, { recording: { silenceTrimming: false } });
  await recorderOn(page, 'Counted In');
  await page.getByTestId('metronome.toggle').click();
  await page.locator('#metronome-count-in').selectOption('1');
  assert.equal(await status(page).textContent(), 'Ready to record');
  await page.getByTestId('metronome.play').click();
  // One bar at the default tempo is about two seconds of clicks before the take begins.
  await page.waitForTimeout(600);
  assert.equal(await status(page).textContent(), 'Ready to record');
  await status(page).filter({ hasText: 'Recording...' }).waitFor({ timeout: 10_000 });
  await page.getByTestId('recorder.page.duration').filter({ hasText: '00:01' }).waitFor();
  await page.getByTestId('recorder.page.record').click();
  await page.getByTestId('recorder.rows').getByText('Counted In take 1').waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

test('silence trimming cuts the silent head and tail: stored as WAV with the shorter duration', async () => {
  const { page, context, errors } = await signedIn(fileBrowser, { recording: { silenceTrimming: true, silenceThresholdDb: -40 } });
  await recorderOn(page, 'Quiet Edges');
  await page.getByTestId('recorder.page.record').click();
  await status(page).filter({ hasText: 'Recording...' }).waitFor();
  await page.getByTestId('recorder.page.duration').filter({ hasText: '00:05' }).waitFor({ timeout: 15_000 });
  await page.getByTestId('recorder.page.record').click();
  await page.getByTestId('recorder.rows').getByText('Quiet Edges take 1').waitFor();
  const [take] = await storedTakes(page);
  assert.equal(take.type, 'audio/wav');
  // 1.5 s of tone and 0.1 s of padding either side survive.
  assert.ok(Math.abs(take.seconds - 1.7) < 0.15, `kept ${take.seconds} s`);
  assert.equal(take.duration, 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test('auto-transcribe: the host transcribes the new take and its row shows the text; the lyrics are left alone', async () => {
  const { page, context, errors } = await signedIn(fileBrowser, {
    host: true,
    recording: { silenceTrimming: true, autoTranscribe: true, whisperModel: 'auto', transcriptionLanguage: 'auto' },
  });
  await recorderOn(page, 'Spoken Take');
  await page.getByTestId('recorder.page.record').click();
  await status(page).filter({ hasText: 'Recording...' }).waitFor();
  await page.getByTestId('recorder.page.duration').filter({ hasText: '00:04' }).waitFor({ timeout: 15_000 });
  await page.getByTestId('recorder.page.record').click();
  const row = page.getByTestId('recorder.row').first();
  await row.getByText('Spoken Take take 1').waitFor();
  await row.getByText('Transcribing…').waitFor();
  await page.waitForFunction(() => window.__fakeHost.calls.some((c) => c.name === 'transcribe_audio_local'));
  const call = await page.evaluate(() => window.__fakeHost.calls.find((c) => c.name === 'transcribe_audio_local').args);
  assert.equal(call.modelName, 'ggml-base.en.bin');
  assert.equal(call.language, null);
  assert.equal(call.audioPath, '/tmp/songloft-take.wav');
  await page.evaluate(() => window.__fakeHost.release(' hold the last line longer '));
  await row.getByTestId('recorder.row.transcript').filter({ hasText: 'hold the last line longer' }).waitFor();
  assert.equal(await row.getByTestId('recorder.row.transcribe').count(), 0);
  const stored = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const open = indexedDB.open('songloft-recordings');
        open.onsuccess = () => {
          const req = open.result.transaction('recordings').objectStore('recordings').getAll();
          req.onsuccess = () => resolve(req.result.map((r) => r.transcription));
        };
      }),
  );
  assert.equal(stored.length, 1);
  assert.match(stored[0], /hold the last line longer/i);
  // The page keeps text on the take; the song's lyrics are as saved.
  await page.getByTestId('nav.songs').click();
  await page.getByTestId('songs.card').filter({ hasText: 'Spoken Take' }).getByRole('button', { name: /Spoken Take/ }).click();
  assert.equal(await page.getByTestId('editor.lyrics').inputValue(), 'Rain on the window\n');
  assert.deepEqual(errors, []);
  await context.close();
});

test('without an Opus encoder, or with one that fails during the take, the take is kept whole as WAV', async (t) => {
  const cases = [
    ['no encoder in the web view', () => { delete window.AudioEncoder; }],
    ['the encoder fails a second in', () => {
      const encode = AudioEncoder.prototype.encode;
      let calls = 0;
      AudioEncoder.prototype.encode = function (data) {
        if (++calls > 375) throw new DOMException('encoder gone', 'EncodingError'); // 128-sample blocks at 48 kHz
        return encode.call(this, data);
      };
    }],
  ];
  for (const [name, breakEncoder] of cases) {
    await t.test(name, async () => {
      const { page, context, errors } = await signedIn(beepBrowser, { recording: { silenceTrimming: false } });
      try {
        await page.evaluate(breakEncoder);
        await recorderOn(page, 'Harbour Lights');
        const record = page.getByTestId('recorder.page.record');
        await record.click();
        await page.getByTestId('recorder.page.duration').filter({ hasText: '00:03' }).waitFor({ timeout: 10_000 });
        await record.click();
        await status(page).filter({ hasText: 'Ready to record' }).waitFor();
        await page.getByTestId('recorder.row').first().waitFor();
        const [take] = await storedTakes(page);
        assert.equal(take.type, 'audio/wav');
        assert.ok(take.seconds > 2.5 && take.seconds < 4.5, `kept ${take.seconds} s`);
        assert.deepEqual(errors, []);
      } finally {
        await context.close();
      }
    });
  }
});

test('no microphone: the failure is logged and shown, the page is ready again, and no take is stored', async () => {
  const { page, context, logged } = await signedIn(stack.browser);
  await recorderOn(page, 'Silent Room');
  await page.getByTestId('recorder.page.record').click();
  const error = page.getByTestId('recorder.page.error');
  await error.waitFor({ timeout: 25_000 });
  assert.match(await error.textContent(), /microphone/i);
  assert.ok(logged.some((l) => l.startsWith('Failed to start recording:')), logged.join('\n'));
  assert.equal(await status(page).textContent(), 'Ready to record');
  assert.equal(await page.getByTestId('recorder.page.record').isEnabled(), true);
  assert.ok(await page.getByText('No recordings yet for this song').isVisible());
  assert.deepEqual(await storedTakes(page), []);
  await context.close();
});

// The Voice Recorder page's takes in real Chromium against the real service:
// audio files imported and decoded by the browser, a take played at the
// writer's speed with pitch preservation as set, transcribed through the
// desktop host (played by a page script, since there is no host here), copied,
// saved to the word bank and found in the editor's Bank tab, deleted behind the
// confirmation. Screenshots of the rows in both themes land in
// build/test-artifacts/recorder/.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, test } from 'node:test';
import { startStack, uniqueEmail } from './harness.mjs';
import { recorderOn, storedTakes, toneWav } from './recorderSteps.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const ARTIFACTS = path.join(ROOT, 'build/test-artifacts/recorder');
const password = 'correct horse battery';
const SPOKEN = 'Hold the last line longer and let the chorus breathe';


// Runs in the page before its scripts: the three commands batch transcription
// uses, answered as the host does, and every media element that plays.
function installPage(spoken) {
  window.__hostCalls = [];
  window.__audios = [];
  const answers = {
    client_platform: () => 'linux-x86_64',
    save_audio_temp: () => '/tmp/songloft-take.wav',
    get_available_models: () => [{ name: 'ggml-base.en.bin' }],
    transcribe_audio_local: () => ({ text: spoken, segments: [] }),
  };
  window.songloftHost = {
    invoke(name, args) {
      window.__hostCalls.push({ name, bytes: Array.isArray(args?.audioBytes) ? args.audioBytes.length : undefined });
      const answer = answers[name];
      return answer ? Promise.resolve(answer()) : Promise.reject(`Unknown command: ${name}`);
    },
    listen: () => () => {},
  };
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () {
    window.__audios.push(this);
    // How fast the take's own clock runs against the page's: the rate that took effect.
    const a = this;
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
}

let stack;
let scratch;
before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), 'recorder-rows-'));
  stack = await startStack();
  mkdirSync(ARTIFACTS, { recursive: true });
});
after(async () => {
  await stack?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

async function signedIn(recording, colorScheme = 'dark') {
  const email = uniqueEmail('recrows');
  await stack.register(email, password);
  const { token } = await stack.call(null, 'auth.login', { email, password });
  await stack.call(token, 'user.patchPreferences', { appearance: { theme: 'system' }, recording: { autoTranscribe: false, ...recording } });
  const context = await stack.browser.newContext({ viewport: { width: 1280, height: 820 }, colorScheme });
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await context.addInitScript(installPage, SPOKEN);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await stack.signIn(page, email, password);
  return { page, context, token, errors };
}




const row = (page, label) => page.getByTestId('recorder.row').filter({ has: page.getByTestId('recorder.row.name').getByText(label, { exact: true }) });

async function importFiles(page) {
  const tone = path.join(scratch, 'Hum idea.v2.wav');
  toneWav(tone, { rate: 22050, hz: 330, tone: 2.6 });
  const broken = path.join(scratch, 'broken memo.mp3');
  writeFileSync(broken, Buffer.from('this is not audio at all'));
  assert.equal(await page.getByTestId('recorder.import').getAttribute('title'), 'Import audio file');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.getByTestId('recorder.import').click()]);
  assert.equal(chooser.isMultiple(), true);
  await chooser.setFiles([tone, broken]);
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="recorder.row"]').length === 2);
}

test('imported files become takes; one plays at the set speed and pitch; transcribed, copied, saved to the Bank tab, deleted', async () => {
  const { page, context, token, errors } = await signedIn({ defaultPlaybackSpeed: 1.5, pitchPreservation: false });
  await recorderOn(page, 'Harbour Lights');
  await importFiles(page);

  // The browser decoded the WAV for its length; the other file kept its bytes and type with no length.
  const stored = (await storedTakes(page)).sort((a, b) => a.label.localeCompare(b.label));
  assert.deepEqual(
    stored.map(({ label, duration, type }) => ({ label, duration, type })),
    [
      { label: 'broken memo', duration: 0, type: 'audio/mpeg' },
      { label: 'Hum idea.v2', duration: 3, type: 'audio/wav' },
    ],
  );
  assert.ok(stored.every((t) => /^rec_\d+_\d+$/.test(t.id)), JSON.stringify(stored));
  const hum = row(page, 'Hum idea.v2');
  assert.equal(await hum.getByTestId('recorder.row.duration').textContent(), '00:03');
  assert.equal(await row(page, 'broken memo').getByTestId('recorder.row.duration').textContent(), '00:00');

  // Played to the end at 1.5× without pitch preservation: the take's clock runs faster than the page's.
  await hum.getByTestId('recorder.row.play').click();
  await page.waitForFunction(() => window.__audios.length === 1 && window.__audios[0].currentTime > 0);
  const audio = await page.evaluate(() => {
    const a = window.__audios[0];
    return { rate: a.playbackRate, preservesPitch: a.preservesPitch, webkit: a.webkitPreservesPitch };
  });
  assert.equal(audio.rate, 1.5);
  assert.equal(audio.preservesPitch, false);
  assert.notEqual(audio.webkit, true, 'no prefixed form left preserving pitch');
  assert.equal(await hum.getByTestId('recorder.row.play').getAttribute('title'), 'Pause');
  await page.waitForFunction(() => window.__audios[0].__pace.ratio !== undefined, null, { timeout: 10_000 });
  const pace = await page.evaluate(() => window.__audios[0].__pace.ratio);
  console.log(`# played at ${pace.toFixed(2)}×`);
  assert.ok(pace > 1.2 && pace < 1.8, `played at ${pace.toFixed(2)}×`);
  await hum.locator('[data-testid="recorder.row.play"][title="Play"]').waitFor();

  // Transcribed through the host: the 16 kHz WAV goes out, the text is kept and shown in full as the tooltip.
  await hum.getByTestId('recorder.row.transcribe').click();
  await hum.getByTestId('recorder.row.transcript').waitFor();
  assert.equal(await hum.getByTestId('recorder.row.transcript').getAttribute('title'), SPOKEN);
  const calls = await page.evaluate(() => window.__hostCalls.filter((c) => ['save_audio_temp', 'get_available_models', 'transcribe_audio_local'].includes(c.name)));
  assert.deepEqual(calls.map((c) => c.name), ['save_audio_temp', 'get_available_models', 'transcribe_audio_local']);
  assert.equal(calls[0].bytes, 44 + 2 * Math.ceil(2.6 * 16000));
  assert.equal(await hum.getByTestId('recorder.row.transcribe').count(), 0);

  // Copy: what lands on the clipboard, and the title for its moment.
  const copy = hum.getByTestId('recorder.row.copy');
  await copy.click();
  await hum.locator('[data-testid="recorder.row.copy"][title="Copied to clipboard"]').waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), SPOKEN);
  await hum.locator('[data-testid="recorder.row.copy"][title="Copy transcription"]').waitFor({ timeout: 3000 });

  // Save to Word Bank, then find it in the editor's Bank tab as a recording.
  const bank = hum.getByTestId('recorder.row.wordbank');
  await bank.click();
  await hum.locator('[data-testid="recorder.row.wordbank"][title="Saved to Word Bank"]').waitFor();
  const entries = await stack.call(token, 'wordbank.list', {}, 'query');
  assert.equal(entries.length, 1);
  assert.equal(entries[0].word, 'Hum idea.v2');
  assert.equal(entries[0].notes, SPOKEN);
  assert.deepEqual(entries[0].source, { kind: 'recording' });

  // The rows in both themes, with a transcribed take and one without.
  for (const scheme of ['dark', 'light']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.mouse.move(0, 0);
    // Keyboard focus, as the writer tabbing through sees it.
    await hum.getByTestId('recorder.row.play').focus();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    await page.waitForTimeout(200);
    await page.getByTestId('recorder.rows').screenshot({ path: path.join(ARTIFACTS, `recorder-rows-${scheme}.png`) });
  }
  await page.emulateMedia({ colorScheme: 'dark' });
  // A narrow window: the actions move under the name instead of squeezing it.
  await page.setViewportSize({ width: 820, height: 820 });
  await page.waitForTimeout(200);
  await page.getByTestId('recorder.rows').screenshot({ path: path.join(ARTIFACTS, 'recorder-rows-narrow-dark.png') });
  const nameWidth = await hum.getByTestId('recorder.row.name').evaluate((e) => e.parentElement.getBoundingClientRect().width);
  assert.ok(nameWidth > 250, `the name keeps ${nameWidth}px`);
  await page.setViewportSize({ width: 1280, height: 820 });

  // Delete behind the confirmation: the take goes and the page says so.
  await row(page, 'broken memo').getByTestId('recorder.row.delete').click();
  const dialog = page.getByTestId('recorder.confirm-delete');
  await dialog.getByText('Delete "broken memo"? This cannot be undone.').waitFor();
  await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
  await page.getByText('Recording deleted').waitFor();
  await page.waitForFunction(() => document.querySelectorAll('[data-testid="recorder.row"]').length === 1);
  assert.deepEqual((await storedTakes(page)).map((t) => t.label), ['Hum idea.v2']);

  await page.getByTestId('nav.songs').click();
  await page.getByTestId('songs.card').filter({ hasText: 'Harbour Lights' }).getByRole('button', { name: /Harbour Lights/ }).click();
  await page.getByRole('tab', { name: 'Bank' }).click();
  await page.getByTestId('words.bank').getByRole('button', { name: 'Insert transcription: Hum idea.v2' }).waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

// The metronome in real Chromium. First the engine and sink rendered through
// an OfflineAudioContext, every click found in the samples; then the panel in
// the running app against the real service, with Web Audio's own start and
// stop calls recorded to see what the user would hear.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { openRenderPage } from '../../ui/metronome/testing/renderPage.mjs';
import { startStack, uniqueEmail } from './harness.mjs';

/**
 * Runs in the page: renders, then finds each click as the first non-zero
 * sample after at least 1 ms of silence. Oscillators begin at phase zero, so
 * their first sample is a zero and the onset is the sample before the first
 * non-zero one; samples of ours begin at a non-zero value.
 */
async function renderOnsets(req) {
  const sr = req.sampleRate;
  const res = await window.renderClickTrack(req);
  const x = res.samples;
  const startsAtZero = req.startsAtZero;
  const onsets = [];
  let quiet = sr;
  for (let k = 0; k < x.length; k++) {
    if (x[k] === 0) {
      quiet++;
      continue;
    }
    if (quiet >= sr / 1000) {
      const at = startsAtZero ? k - 1 : k;
      let peak = 0;
      for (let j = k; j < Math.min(x.length, k + sr / 100); j++) peak = Math.max(peak, Math.abs(x[j]));
      onsets.push({ frame: at, peak });
    }
    quiet = 0;
  }
  return { onsets, tickCount: res.ticks.length, schedulerMs: res.schedulerMs };
}

/** Expected click times from the Part's rules, written out here rather than taken from the engine. */
function expectedTimes({ bpm, unit = 4, clicks = 1, swing = 0, seconds, start = 0.05 }) {
  const beat = (60 / bpm) * (4 / unit);
  const r = clicks === 2 && swing > 0 ? 0.5 + (swing / 100) * (2 / 3 - 1 / 2) : 1 / clicks;
  const times = [];
  for (let b = 0; ; b++) {
    for (let c = 0; c < clicks; c++) {
      const offset = clicks === 2 ? (c === 0 ? 0 : beat * r) : (beat * c) / clicks;
      const t = start + b * beat + offset;
      if (t >= seconds - 0.15) return times;
      times.push(t);
    }
  }
}

describe('offline render', () => {
  let render;
  before(async () => {
    render = await openRenderPage();
  });
  after(async () => {
    await render?.close();
  });

  const cases = [
    {
      name: '120 BPM 4/4, beep, one bar counted in',
      req: { config: { bpm: 120, countInBars: 1, soundId: 'beep', volume: 0.7 }, seconds: 8, sampleRate: 48000, startsAtZero: true },
      times: { bpm: 120, seconds: 8 },
      levels: (i) => (i % 4 === 0 ? 2 : 1),
    },
    {
      name: '173 BPM 3/4, eighths swung 60 %, click',
      req: { config: { bpm: 173, countInBars: 0, timeSignature: { beats: 3, subdivision: 4 }, subdivisionMode: 'eighth', swingPercent: 60, soundId: 'click' }, seconds: 6, sampleRate: 48000, startsAtZero: true },
      times: { bpm: 173, clicks: 2, swing: 60, seconds: 6 },
      levels: (i) => (i % 6 === 0 ? 2 : 1),
      swing: 0.6,
    },
    {
      name: '240 BPM 4/4, sixteenths, clave samples',
      req: { config: { bpm: 240, countInBars: 0, subdivisionMode: 'sixteenth', soundId: 'clave' }, seconds: 4, sampleRate: 44100, samples: true },
      times: { bpm: 240, clicks: 4, seconds: 4 },
      levels: (i) => (i % 16 === 0 ? 2 : 1),
    },
    {
      name: '100 BPM 6/8 at 100 % swing, woodblock samples, compound accents',
      req: { config: { bpm: 100, countInBars: 0, timeSignature: { beats: 6, subdivision: 8 }, accentPattern: { pattern: [2, 1, 1, 2, 1, 1] }, subdivisionMode: 'eighth', swingPercent: 100, soundId: 'woodblock' }, seconds: 5, sampleRate: 44100, samples: true },
      times: { bpm: 100, unit: 8, clicks: 2, swing: 100, seconds: 5 },
      levels: (i) => (i % 12 === 0 || i % 12 === 6 ? 2 : 1),
      swing: 2 / 3,
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const sr = c.req.sampleRate;
      const want = expectedTimes(c.times);
      // The render runs on a little past the last expected click; later clicks are not judged.
      const onsets = (await render.page.evaluate(renderOnsets, c.req)).onsets.filter((o) => o.frame < (c.times.seconds - 0.15) * sr);
      assert.equal(onsets.length, want.length, 'every click is heard once');
      const worst = Math.max(...onsets.map((o, i) => Math.abs(o.frame - want[i] * sr)));
      assert.ok(worst <= 1, `worst onset error ${worst.toFixed(3)} samples`);

      // Accents: the loud clicks are exactly the expected ones.
      const loud = Math.max(...onsets.map((o) => o.peak));
      const got = onsets.map((o) => (o.peak > loud * 0.85 ? 2 : 1));
      assert.deepEqual(got, onsets.map((_, i) => c.levels(i)));

      if (c.swing) {
        const beat = (60 / c.times.bpm) * (4 / (c.times.unit ?? 4)) * sr;
        for (let i = 0; i + 2 < onsets.length; i += 2) {
          const first = onsets[i + 1].frame - onsets[i].frame;
          assert.ok(Math.abs(first - beat * c.swing) <= 1, `swung pair ${i / 2}: ${first} samples, want ${beat * c.swing}`);
        }
      }
    });
  }

  test('a muted beat is silent on its main click only; a tempo change lands on the next click with no gap or extra click', async () => {
    const sr = 48000;
    const muted = await render.page.evaluate(renderOnsets, {
      config: { bpm: 120, countInBars: 0, accentPattern: { pattern: [2, 0, 1, 1] }, subdivisionMode: 'eighth', soundId: 'beep' },
      seconds: 2.2, sampleRate: sr, startsAtZero: true,
    });
    const heard = muted.onsets.filter((o) => o.frame < 2 * sr).map((o) => Math.round((o.frame / sr - 0.05) / 0.25));
    assert.deepEqual(heard, [0, 1, 3, 4, 5, 6, 7]);

    const changed = await render.page.evaluate(renderOnsets, {
      config: { bpm: 120, countInBars: 0, soundId: 'click' },
      changes: [{ at: 1.3, config: { bpm: 200 } }],
      seconds: 4, sampleRate: sr, startsAtZero: true,
    });
    const gaps = changed.onsets.slice(1).map((o, i) => (o.frame - changed.onsets[i].frame) / sr);
    const slow = gaps.filter((g) => Math.abs(g - 0.5) < 2 / sr).length;
    const fast = gaps.filter((g) => Math.abs(g - 0.3) < 2 / sr).length;
    assert.equal(slow + fast, gaps.length, `only old and new beats: ${gaps.map((g) => g.toFixed(4))}`);
    // The change at 1.3 s reaches the first click not yet scheduled (the one after 1.55 s).
    assert.equal(slow, 3);
    assert.ok(fast >= 7);
  });

  test('on the context’s own clock: clicks on time, and Stop silences what was scheduled and fades the click sounding', async () => {
    const sr = 48000;
    // Cowbell (280 ms) at 240 BPM: a click is always sounding, and the next one always scheduled ahead, when Stop comes.
    // The onsets themselves are checked with the short clave, which leaves silence between clicks.
    const req = { config: { bpm: 240, countInBars: 0, soundId: 'cowbell' }, seconds: 3, sampleRate: sr, samples: true, liveClock: true };
    const full = await render.page.evaluate(renderOnsets, { ...req, config: { ...req.config, soundId: 'clave' } });
    const want = expectedTimes({ bpm: 240, seconds: 3 });
    assert.equal(full.onsets.length, want.length);
    assert.ok(full.onsets.every((o, i) => Math.abs(o.frame - want[i] * sr) <= 1));

    const stopAt = 1.5;
    const stopped = await render.page.evaluate(async (r) => {
      const res = await window.renderClickTrack(r);
      const x = res.samples;
      let last = 0;
      for (let k = 0; k < x.length; k++) if (x[k] !== 0) last = k;
      return { last, scheduledPastStop: res.ticks.filter((t) => t.scheduledTime > r.stopAt).length };
    }, { ...req, stopAt });
    assert.ok(stopped.scheduledPastStop >= 1, 'a click was already scheduled past Stop');
    // The stop lands on the first pass at or after 1.5 s, within one 128-frame render quantum; then 5 ms of fade.
    const lastAt = stopped.last / sr;
    assert.ok(lastAt > stopAt && lastAt < stopAt + 0.025 + 128 / sr + 0.006, `last sound at ${lastAt}`);
  });

  test('a sampled sound whose files are missing is synthesised, not silent', async () => {
    const { onsets } = await render.page.evaluate(renderOnsets, {
      config: { bpm: 120, countInBars: 0, soundId: 'cowbell' },
      seconds: 2.2, sampleRate: 48000, samples: false, startsAtZero: true,
    });
    assert.equal(onsets.filter((o) => o.frame < 2 * 48000).length, 4);
    assert.deepEqual(render.errors, []);
  });
});

const SHOTS = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../build/test-artifacts/metronome');

async function shoot(page, name, theme) {
  await page.evaluate((t) => {
    document.documentElement.dataset.theme = t;
    document.querySelector('.workspace')?.setAttribute('data-theme', t);
  }, theme);
  // Let the colour transitions of the theme switch finish.
  await page.waitForTimeout(150);
  await page.screenshot({ path: path.join(SHOTS, `${name}.png`) });
}

describe('the panel in the app', () => {
  let stack;
  before(async () => {
    stack = await startStack();
  });
  after(async () => {
    await stack?.stop();
  });

  const password = 'a long enough password';

  /** A new account holding the given songs (and metronome preferences), signed in on a fresh page whose Web Audio calls are recorded. */
  async function signedIn(songs, metronomePrefs) {
    const email = uniqueEmail('metronome');
    await stack.register(email, password);
    const context = await stack.browser.newContext({ viewport: { width: 1280, height: 900 } });
    const { token } = await stack.call(null, 'auth.login', { email, password });
    for (const s of songs) await stack.call(token, 'song.create', { id: `song_${crypto.randomUUID()}`, lyrics: '', ...s });
    if (metronomePrefs) await stack.call(token, 'user.patchPreferences', { metronome: metronomePrefs });

    // Every source's start and stop, with the audio clock at the call, so the test sees what was to be heard.
    await context.addInitScript(() => {
      const log = { sources: [], ctx: null, taps: [] };
      window.__audio = log;
      document.addEventListener('click', (e) => e.target.closest?.('.tap-tempo-btn') && log.taps.push(e.timeStamp), true);
      const proto = AudioScheduledSourceNode.prototype;
      const start = proto.start;
      const stop = proto.stop;
      proto.start = function (when = 0, ...rest) {
        log.ctx = this.context;
        this.__log = { when, at: this.context.currentTime, stops: [] };
        log.sources.push(this.__log);
        return start.call(this, when, ...rest);
      };
      proto.stop = function (when = 0) {
        this.__log?.stops.push({ when, at: this.context.currentTime });
        return stop.call(this, when);
      };
    });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await stack.signIn(page, email, password);
    return { page, context, errors };
  }

  const openSong = (page, title) => page.getByTestId('songs.card').filter({ hasText: title }).getByRole('button', { name: new RegExp(title) }).click();
  const audioTime = (page) => page.evaluate(() => window.__audio.ctx.currentTime);
  const clickStarts = (page) => page.evaluate(() => window.__audio.sources.map((s) => ({ when: s.when, stops: s.stops })));
  const bpmShown = async (page) => Number(await page.locator('.bpm-edit-button').textContent());

  async function typeTempo(page, text, key = 'Enter') {
    await page.locator('.bpm-edit-button').click();
    const field = page.getByLabel('Tempo in BPM');
    await field.waitFor();
    await page.keyboard.type(text);
    const shown = await field.inputValue();
    await page.keyboard.press(key);
    return shown;
  }

  test('set the tempo by typing and tapping, start, change it while running, stop, and keep it with the song', async () => {
    const { page, context, errors } = await signedIn([{ title: 'Click Track' }]);
    await openSong(page, 'Click Track');
    const panel = page.getByTestId('metronome.panel');
    await panel.waitFor();
    assert.match(await panel.getAttribute('class'), /\bcompact\b/, 'collapsed at first in the editor');

    await page.getByTitle('Enable metronome').click();
    assert.equal(await page.getByTestId('metronome.summary').textContent(), '120 BPM · 4/4 · Click');
    await page.getByTestId('metronome.expand').click();
    await page.locator('.bpm-control').waitFor();

    // Typing: digits only, three at most; out of range or empty is discarded.
    assert.equal(await typeTempo(page, 'x9y0'), '90');
    assert.equal(await bpmShown(page), 90);
    assert.equal(await page.locator('.bpm-marking').textContent(), 'Andante');
    for (const [text, shown] of [['10', '10'], ['9999', '999'], ['abc', ''], ['0', '0']]) {
      assert.equal(await typeTempo(page, text), shown);
      assert.equal(await bpmShown(page), 90, `"${text}" is refused`);
    }
    assert.equal(await typeTempo(page, '300', 'Tab'), '300');
    assert.equal(await bpmShown(page), 300, 'leaving the field takes a valid tempo too');
    await typeTempo(page, '200', 'Escape');
    assert.equal(await bpmShown(page), 300, 'Escape keeps the tempo');

    // Tapping: four taps (the default minimum) half a second apart.
    for (let i = 0; i < 4; i++) {
      await page.getByRole('button', { name: 'TAP' }).click();
      if (i < 3) await page.waitForTimeout(500);
    }
    // The taps' own times, as the page saw them, give the tempo to expect (steady taps: no outliers).
    const taps = await page.evaluate(() => window.__audio.taps);
    const intervals = taps.slice(1).map((t, i) => t - taps[i]);
    assert.ok(intervals.length === 3 && intervals.every((d) => d < 2000), `taps ${intervals}`);
    const reference = [...intervals].sort((a, b) => a - b)[1];
    let kept = intervals.filter((d) => Math.abs(d - reference) / reference <= 0.4);
    if (kept.length < 2) kept = intervals;
    const expected = Math.min(300, Math.max(20, Math.round(60000 / (kept.reduce((a, b) => a + b) / kept.length))));
    assert.equal(await bpmShown(page), expected);

    // Keys: arrows on the tempo, and + / - anywhere in the panel, step by the nudge preference (1).
    await page.locator('.bpm-edit-button').focus();
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('-');
    assert.equal(await bpmShown(page), expected + 1);
    // The wheel over the tempo: up raises it by the step times the scroll sensitivity (1 × 1).
    await page.locator('.bpm-display').hover();
    await page.mouse.wheel(0, -100);
    await page.waitForFunction((want) => document.querySelector('.bpm-edit-button')?.textContent === String(want), expected + 2);

        // Start at an exact tempo, with the default count-in of one bar.
    await typeTempo(page, '120');
    await page.getByTitle('Start').click();
    await page.locator('.metronome-state.counting-in').waitFor();
    // The scheduler is woken from its worker (whose timers a background tab does not slow), not the page's fallback timer.
    assert.ok(page.workers().some((w) => /tickWorker/.test(w.url())), `workers: ${page.workers().map((w) => w.url())}`);
    await page.locator('.metronome-state.playing').waitFor({ timeout: 5_000 });
    await page.waitForTimeout(700);
    await typeTempo(page, '180');
    const changedAt = await audioTime(page);
    // Writing meanwhile re-renders the editor on every key; the click must not notice.
    await page.getByTestId('editor.lyrics').click();
    await page.keyboard.type('tick tock on the beat', { delay: 60 });
    await page.waitForTimeout(600);
    await page.getByTitle('Stop').click();
    const stoppedAt = await audioTime(page);
    await page.locator('.metronome-state').waitFor({ state: 'detached' });
    await page.waitForTimeout(300);

    const sources = await clickStarts(page);
    const heard = sources.filter((s) => !s.stops.some((x) => x.when < s.when)).map((s) => s.when);
    const gaps = heard.slice(1).map((t, i) => t - heard[i]);
    const old = gaps.filter((g) => Math.abs(g - 0.5) < 1e-6).length;
    const fresh = gaps.filter((g) => Math.abs(g - 60 / 180) < 1e-6).length;
    assert.equal(old + fresh, gaps.length, `only whole beats of either tempo, no gap or double click: ${gaps.map((g) => g.toFixed(4))}`);
    // Counted on the audio clock, which a loaded machine's headless audio may run slower than the wall clock.
    const freshDue = Math.floor((stoppedAt - changedAt - 0.6) * 3);
    assert.ok(old >= 4 + 1 && fresh >= freshDue && freshDue >= 1, `${old} beats at 120, ${fresh} at 180 (at least ${freshDue} due)`);
    const firstFresh = heard[gaps.findIndex((g) => Math.abs(g - 60 / 180) < 1e-6)];
    assert.ok(firstFresh > changedAt && firstFresh <= changedAt + 0.1 + 0.5, `the change reaches the next beat (${firstFresh} after ${changedAt})`);
    assert.ok(heard.every((t) => t < stoppedAt + 0.01), 'nothing sounds after Stop');

    // The settings are an edit of the song: unsaved until saved, then kept.
    await page.waitForFunction(() => document.querySelector('[data-testid="editor.save-status"]')?.textContent === 'Unsaved changes');
    await page.keyboard.press('Control+S');
    await page.waitForFunction(() => document.querySelector('[data-testid="editor.save-status"]')?.textContent === 'Saved', null, { timeout: 15_000 });
    await page.reload();
    await openSong(page, 'Click Track');
    await page.getByTestId('metronome.summary').waitFor();
    assert.equal(await page.getByTestId('metronome.summary').textContent(), '180 BPM · 4/4 · Click');

    // For a person to look at: the panel folded, and open while playing, in both themes.
    mkdirSync(SHOTS, { recursive: true });
    for (const theme of ['dark', 'light']) await shoot(page, `collapsed-${theme}`, theme);
    await page.getByTestId('metronome.expand').click();
    await page.getByLabel('Subdivision').selectOption('eighth');
    await page.getByTitle('Start').click();
    await page.locator('.metronome-state.counting-in').waitFor();
    await shoot(page, 'counting-in-dark', 'dark');
    await page.locator('.metronome-state.playing').waitFor({ timeout: 5_000 });
    for (const theme of ['dark', 'light']) await shoot(page, `playing-${theme}`, theme);
    await page.getByTitle('Stop').click();
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('opening a song whose metronome is on starts it once; hiding the window stops it unless it may go on in the background', async () => {
    const on = { enabled: true, bpm: 150, timeSignatureBeats: 4, timeSignatureUnit: 4, subdivisionMode: 'quarter', soundId: 'click', volume: 0.6, swingPercent: 0, accentPattern: [2, 1, 1, 1], audibleDuringRecording: true, countInBars: 0 };
    for (const continueInBackground of [false, true]) {
      const { page, context, errors } = await signedIn([{ title: 'Auto Start', metronomeSettings: on }], { autoStartWithSong: true, continueInBackground });
      await openSong(page, 'Auto Start');
      await page.getByTitle('Stop').waitFor({ timeout: 5_000 });
      await page.evaluate(() => {
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
        document.dispatchEvent(new Event('visibilitychange'));
      });
      const before = (await clickStarts(page)).length;
      await page.waitForTimeout(1_000);
      const after = (await clickStarts(page)).length;
      if (continueInBackground) {
        assert.ok(after - before >= 2, `kept clicking while hidden (${after - before} in 1 s)`);
        assert.equal(await page.getByTitle('Stop').count(), 1);
      } else {
        assert.equal(after, before, 'stopped when hidden');
        assert.equal(await page.getByTitle('Start').count(), 1);
      }
      assert.deepEqual(errors, []);
      await context.close();
    }
  });

  test('a stored meter of 0 and a tempo in words are replaced by the defaults; the click runs at the default beat and stops', async () => {
    const broken = { enabled: true, bpm: 'fast', timeSignatureBeats: 0, timeSignatureUnit: 4, subdivisionMode: 'quarter', soundId: 'beep', volume: 0.5, swingPercent: 0, accentPattern: [], audibleDuringRecording: true, countInBars: 0 };
    const { page, context, errors } = await signedIn([{ title: 'Broken Meter', metronomeSettings: broken }]);
    await openSong(page, 'Broken Meter');
    assert.equal(await page.getByTestId('metronome.summary').textContent(), '120 BPM · 4/4 · Beep');
    await page.getByTestId('metronome.expand').click();
    assert.equal(await page.locator('.beat-dot').count(), 4);
    await page.getByTitle('Start').click();
    await page.locator('.metronome-state.playing').waitFor();
    await page.waitForTimeout(1_600);
    await page.getByTitle('Stop').click();
    const heard = (await clickStarts(page)).filter((s) => !s.stops.some((x) => x.when < s.when)).map((s) => s.when);
    assert.ok(heard.length >= 3 && heard.length <= 5, `${heard.length} clicks in 1.6 s`);
    assert.ok(heard.slice(1).every((t, i) => Math.abs(t - heard[i] - 0.5) < 1e-6));
    // Still running freely after the stop would show as more clicks.
    const count = (await clickStarts(page)).length;
    await page.waitForTimeout(1_300);
    assert.equal((await clickStarts(page)).length, count);
    // Stopped, the sound device is let go; Start wakes it and the click comes back.
    assert.equal(await page.evaluate(() => window.__audio.ctx.state), 'suspended');
    await page.getByTitle('Start').click();
    await page.getByTitle('Stop').waitFor();
    await page.waitForTimeout(700);
    assert.equal(await page.evaluate(() => window.__audio.ctx.state), 'running');
    assert.ok((await clickStarts(page)).length > count, 'clicks again after waking');
    await page.getByTitle('Stop').click();
    assert.deepEqual(errors, []);
    await context.close();
  });
});

// The metronome in real Chromium. First the engine and sink rendered through
// an OfflineAudioContext, every click found in the samples; then the panel in
// the running app against the real service, with Web Audio's own start and
// stop calls recorded to see what the user would hear.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { openRenderPage } from '../../ui/metronome/testing/renderPage.mjs';
import { startStack } from './harness.mjs';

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

  test('a sampled sound whose files are missing is synthesised, not silent', async () => {
    const { onsets } = await render.page.evaluate(renderOnsets, {
      config: { bpm: 120, countInBars: 0, soundId: 'cowbell' },
      seconds: 2.2, sampleRate: 48000, samples: false, startsAtZero: true,
    });
    assert.equal(onsets.filter((o) => o.frame < 2 * 48000).length, 4);
    assert.deepEqual(render.errors, []);
  });
});

// Metronome timing. Three figures, each beside its goal:
//  1. Offline render in Chromium: 60 s at 120, 173 and 240 BPM with eighths
//     (swung), sixteenths and triplets through an OfflineAudioContext; every
//     click is found in the samples and compared with the time the rules give
//     for it. Goal: worst onset error <= 1 sample. Also the scheduler's
//     main-thread time per minute of clicks.
//  2. Live in headless Chromium: the engine as the app runs it (real
//     AudioContext, worker-driven pass timer) for LIVE_SECONDS (default 60).
//  3. Live in the real host (WebKitGTK, the test build driven by
//     WebKitWebDriver; needs a display, `make bench` provides Xvfb).
// For the live runs "jitter" is how far each click's first sound in the
// context's output (seen by an audio worklet listening to it) lies from its
// scheduled start on the audio clock (goal <= 2 ms); beside it the distance
// of the scheduled starts from the ideal grid, the slack (how far ahead of
// the clock each click was handed over; a click with no slack would be
// dropped), missed clicks and the wake-up timer's own spread, which the
// look-ahead absorbs.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openRenderPage } from '../../ui/metronome/testing/renderPage.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const LIVE_SECONDS = Number(process.env.LIVE_SECONDS ?? 60);
const SR = 48000;
const GOAL_SAMPLES = 1;
const GOAL_JITTER_MS = 2;

const MODES = [
  { name: 'eighths, swing 60 %', subdivisionMode: 'eighth', swingPercent: 60, clicks: 2 },
  { name: 'sixteenths', subdivisionMode: 'sixteenth', swingPercent: 0, clicks: 4 },
  { name: 'triplets', subdivisionMode: 'triplet', swingPercent: 0, clicks: 3 },
];

/** Runs in the page: render, then find each click as the first non-zero sample after 1 ms of silence. */
async function renderOnsets(req) {
  const res = await window.renderClickTrack(req);
  const x = res.samples;
  const onsets = [];
  let quiet = req.sampleRate;
  for (let k = 0; k < x.length; k++) {
    if (x[k] === 0) {
      quiet++;
      continue;
    }
    // Oscillators begin at phase zero: the onset is the zero sample before the first non-zero one.
    if (quiet >= req.sampleRate / 1000) onsets.push(k - 1);
    quiet = 0;
  }
  return { onsets, schedulerMs: res.schedulerMs, passes: res.passes };
}

function expectedTimes(bpm, clicks, swing, seconds, start = 0.05) {
  const beat = 60 / bpm;
  const r = clicks === 2 && swing > 0 ? 0.5 + (swing / 100) * (2 / 3 - 1 / 2) : 1 / clicks;
  const out = [];
  for (let b = 0; ; b++)
    for (let c = 0; c < clicks; c++) {
      const t = start + b * beat + (clicks === 2 ? (c === 0 ? 0 : beat * r) : (beat * c) / clicks);
      if (t >= seconds - 0.15) return out;
      out.push(t);
    }
}

const pct = (a, p) => {
  const s = [...a].sort((x, y) => x - y);
  return s.length ? s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] : NaN;
};

function liveFigures(r, bpm) {
  const beat = 60 / bpm;
  const c = r.clicks;
  if (c.length < 2) return null;
  const t0 = c[0].when;
  const dev = c.map((k) => Math.abs(k.when - (t0 + k.absoluteBeat * beat)) * 1000);
  const slack = c.map((k) => (k.when - k.clockAtCall) * 1000);
  const span = c[c.length - 1].when - t0;
  const due = Math.round(span / beat) + 1;
  // What the output actually carried: each sound's first frame against its scheduled start.
  let heard = null;
  if (r.heardFrames) {
    const onsets = r.heardFrames.map((f) => f - 1); // phase-zero oscillators: the onset is the zero sample before
    const n = Math.min(onsets.length, c.length);
    const err = onsets.slice(0, n).map((f, i) => Math.abs(f - c[i].when * r.sampleRate));
    heard = { count: onsets.length, due: c.filter((k) => k.when < r.stoppedAt).length, maxSamples: Math.max(...err), maxMs: (Math.max(...err) / r.sampleRate) * 1000 };
  }
  return {
    heard,
    clicks: c.length,
    missed: due - c.length,
    jitterMs: Math.max(...dev),
    minSlackMs: Math.min(...slack),
    medSlackMs: pct(slack, 50),
    gapP50: pct(r.passGapsMs, 50),
    gapP99: pct(r.passGapsMs, 99),
    gapMax: Math.max(...r.passGapsMs),
    schedulerMsPerMin: (r.schedulerMs / span) * 60,
    audioSpan: span,
  };
}

function printLive(label, f, extra = '') {
  if (!f) {
    console.log(`${label}: no clicks were scheduled ${extra}`);
    return;
  }
  console.log(
    `${label}: ${f.clicks} clicks over ${f.audioSpan.toFixed(1)} s of audio clock; ` +
      `${f.missed} due clicks never scheduled (a wake-up later than the look-ahead drops a click rather than play it late); ` +
      `scheduled starts off the grid by at most ${f.jitterMs.toFixed(4)} ms; ` +
      (f.heard
        ? `heard in the output: ${f.heard.count} onsets of ${f.heard.due} due before the stop, worst ${f.heard.maxSamples.toFixed(3)} samples = ${f.heard.maxMs.toFixed(4)} ms from the scheduled start ` +
          `(jitter goal <= ${GOAL_JITTER_MS} ms: ${f.heard.maxMs <= GOAL_JITTER_MS && f.heard.count === f.heard.due ? 'met' : 'missed'}); `
        : `output not listened to (no audio worklet; jitter goal <= ${GOAL_JITTER_MS} ms judged on the schedule: ${f.jitterMs <= GOAL_JITTER_MS && f.missed === 0 ? 'met' : 'missed'}); `) +
      `slack min ${f.minSlackMs.toFixed(1)} ms, median ${f.medSlackMs.toFixed(1)} ms; ` +
      `wake-ups p50 ${f.gapP50.toFixed(1)} ms, p99 ${f.gapP99.toFixed(1)} ms, max ${f.gapMax.toFixed(1)} ms; ` +
      `scheduler ${f.schedulerMsPerMin.toFixed(1)} ms of main thread per minute ${extra}`,
  );
}

const render = await openRenderPage();
try {
  console.log(`offline render, 60 s at ${SR} Hz, sound "click" (Chromium)`);
  console.log('  BPM  subdivision            clicks  worst error (samples)  scheduler ms/min');
  let worstAll = 0;
  for (const bpm of [120, 173, 240]) {
    for (const m of MODES) {
      const req = { config: { bpm, countInBars: 0, soundId: 'click', subdivisionMode: m.subdivisionMode, swingPercent: m.swingPercent }, seconds: 60, sampleRate: SR };
      const res = await render.page.evaluate(renderOnsets, req);
      const want = expectedTimes(bpm, m.clicks, m.swingPercent, 60);
      // Judged up to the last expected click; the render runs on a little past it.
      const onsets = res.onsets.slice(0, want.length);
      const extraEarly = res.onsets.length > want.length && res.onsets[want.length] < (60 - 0.15) * SR - 1;
      const worst = onsets.length === want.length && !extraEarly ? Math.max(...onsets.map((f, i) => Math.abs(f - want[i] * SR))) : Infinity;
      worstAll = Math.max(worstAll, worst);
      console.log(
        `  ${String(bpm).padStart(3)}  ${m.name.padEnd(20)}  ${`${onsets.length}/${want.length}`.padStart(9)}  ${worst.toFixed(3).padStart(21)}  ${res.schedulerMs.toFixed(1).padStart(16)}`,
      );
    }
  }
  // A start time an ulp past a frame boundary is played from the next frame: an error of 1 - 1e-9 reads as 1.000.
  console.log(`worst onset error ${worstAll.toFixed(3)} samples (goal <= ${GOAL_SAMPLES}: ${worstAll <= GOAL_SAMPLES + 1e-6 ? 'met' : 'missed'})`);

  console.log('');
  const live = await render.page.evaluate((req) => window.liveRun(req), { config: { bpm: 120, countInBars: 0, soundId: 'click' }, seconds: LIVE_SECONDS });
  printLive(`live, ${LIVE_SECONDS} s at 120 BPM (headless Chromium, context ${live.contextState})`, liveFigures(live, 120));

  // The real host: the test build lets WebDriver drive its own view and navigate it to the render page.
  console.log('');
  const binary = path.join(ROOT, 'build/test/songloft-zez');
  if (!existsSync(binary) || !process.env.DISPLAY) {
    console.log(`live in the host (WebKitGTK): not measured (${!existsSync(binary) ? 'no test build at build/test' : 'no display; run through make bench'})`);
  } else {
    const { Driver, makeProfile } = await import('../../tests/desktop/webdriver.mjs');
    // A private sound server with a null sink: the web view's audio output runs in real time without a sound card.
    const pulseDir = mkdtempSync(path.join(tmpdir(), 'songloft-bench-pulse-'));
    const mic = path.join(ROOT, 'scripts/virtual-mic.sh');
    const pulse = spawnSync('bash', [mic, 'start', pulseDir], { encoding: 'utf8' });
    const profile = makeProfile();
    const driver = await Driver.start({ ...profile.env, ...(pulse.status === 0 ? { PULSE_SERVER: `unix:${pulseDir}/native` } : {}) });
    try {
      if (pulse.status !== 0) console.log(`(no private sound server: ${pulse.stderr.trim()})`);
      const session = await driver.newSession(binary);
      try {
        await session.navigate(render.url);
        await session.waitFor(`document.title === 'ready'`);
        // The audio context may only start from a user gesture: a real click through the driver starts the run.
        await session.execute(`const b = document.createElement('button'); b.id = 'go'; b.textContent = 'go';
          b.onclick = () => { window.liveOut = null; window.liveRun(${JSON.stringify({ config: { bpm: 120, countInBars: 0, soundId: 'click' }, seconds: LIVE_SECONDS })})
            .then((value) => (window.liveOut = { value }), (e) => (window.liveOut = { error: String(e && e.message || e) })); };
          document.body.append(b);`);
        const el = await session.cmd('POST', '/element', { using: 'css selector', value: '#go' });
        await session.cmd('POST', `/element/${Object.values(el)[0]}/click`, {});
        await session.waitFor('window.liveOut', (LIVE_SECONDS + 60) * 1000);
        const out = await session.execute('return window.liveOut;');
        if (out.error) console.log(`live in the host (WebKitGTK): failed: ${out.error}`);
        else printLive(`live, ${LIVE_SECONDS} s at 120 BPM (host, WebKitGTK, context ${out.value.contextState})`, liveFigures(out.value, 120));
      } finally {
        await session.close();
      }
    } finally {
      await driver.stop();
      profile.dispose();
      spawnSync('bash', [mic, 'stop', pulseDir]);
      rmSync(pulseDir, { recursive: true, force: true });
    }
  }
} finally {
  await render.close();
}

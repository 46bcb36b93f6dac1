import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MetronomeEngine, NO_SINK_ERROR, type AudioSink, type PassTimer } from './engine';
import type { EngineState, SoundDefinition, TickEvent } from './model';

/** An audio clock the test moves by hand, and a pass timer that fires only when told. */
function rig(config: ConstructorParameters<typeof MetronomeEngine>[0] = {}) {
  let now = 0;
  let pending: (() => void) | null = null;
  const timer: PassTimer = { schedule: (fn) => (pending = fn), cancel: () => (pending = null) };
  const played: { tick: TickEvent; sound: SoundDefinition; volume: number }[] = [];
  let cancelled = 0;
  const sink: AudioSink = {
    getCurrentTime: () => now,
    playTick: (tick, sound, volume) => played.push({ tick, sound, volume }),
    cancelScheduled: () => cancelled++,
  };
  const engine = new MetronomeEngine({ countInBars: 0, ...config }, timer);
  const states: EngineState[] = [];
  engine.setOnStateChange((s) => states.push(s));
  engine.setAudioSink(sink);
  return {
    engine,
    played,
    states,
    times: () => played.map((p) => p.tick.scheduledTime),
    cancelled: () => cancelled,
    /** Moves the clock in 25 ms steps, running the pass each time, as a punctual timer would. */
    run(seconds: number, step = 0.025) {
      const end = now + seconds;
      while (now < end - 1e-9) {
        now += step;
        const fn = pending;
        pending = null;
        fn?.();
      }
    },
    setNow: (t: number) => (now = t),
    firePass: () => {
      const fn = pending;
      pending = null;
      fn?.();
    },
    hasPending: () => pending !== null,
  };
}

const gaps = (t: number[]) => t.slice(1).map((x, i) => x - t[i]!);

describe('MetronomeEngine', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('refuses to start without a sink, with the exact message', () => {
    const e = new MetronomeEngine();
    expect(() => e.start()).toThrow(NO_SINK_ERROR);
    expect(e.getState()).toBe('stopped');
  });

  it('schedules only within the look-ahead window, first click 50 ms after start', () => {
    const r = rig();
    r.setNow(3);
    r.engine.start();
    expect(r.times()).toEqual([3.05]);
    r.run(0.9);
    // Everything before now + 0.1 s is scheduled, nothing later.
    expect(r.times()).toEqual([3.05, 3.55]);
    expect(r.hasPending()).toBe(true);
  });

  it('a tempo change while running takes effect from the next unscheduled click: no gap, no double click', () => {
    const r = rig({ bpm: 120 });
    r.engine.start();
    r.run(1.2);
    r.engine.updateConfig({ bpm: 240 });
    r.run(2);
    const g = gaps(r.times());
    expect(g.every((x) => Math.abs(x - 0.5) < 1e-9 || Math.abs(x - 0.25) < 1e-9)).toBe(true);
    const firstFast = g.findIndex((x) => Math.abs(x - 0.25) < 1e-9);
    expect(g.slice(firstFast).every((x) => Math.abs(x - 0.25) < 1e-9)).toBe(true);
    expect(firstFast).toBeGreaterThan(0);
  });

  it('a late timer does not move clicks; a long stall skips the missed clicks instead of playing them in a burst', () => {
    const r = rig({ bpm: 120 });
    r.engine.start();
    r.run(0.4);
    r.setNow(0.52); // a wake-up 95 ms late: the look-ahead still covers it
    r.firePass();
    r.run(0.5);
    expect(r.times()).toEqual([0.05, 0.55, 1.05]);
    r.setNow(1.558); // 8 ms late: still played, at once
    r.firePass();
    r.setNow(2.1); // 50 ms late: dropped, the grid kept
    r.firePass();
    r.run(0.5);
    expect(r.times()).toEqual([0.05, 0.55, 1.05, 1.55, 2.55]);

    r.setNow(1000); // the tab was frozen for minutes
    const before = r.played.length;
    r.firePass();
    const burst = r.played.slice(before).map((p) => p.tick.scheduledTime);
    expect(burst.length).toBeLessThanOrEqual(1);
    expect(burst.every((t) => t >= 1000)).toBe(true);
    r.run(2);
    expect(gaps(r.times().slice(before)).every((x) => Math.abs(x - 0.5) < 1e-9)).toBe(true);
  });

  it('refuses a meter of 0, a tempo out of range and NaN, and keeps playing at the previous values', () => {
    const r = rig({ bpm: 120 });
    r.engine.start();
    const refused = r.engine.updateConfig({ bpm: Number.NaN, timeSignature: { beats: 0, subdivision: 3 }, volume: 2 });
    expect(refused).toEqual(['bpm', 'volume', 'timeSignature.beats', 'timeSignature.subdivision']);
    expect(r.engine.updateConfig({ bpm: 301 })).toEqual(['bpm']);
    expect(r.engine.updateConfig({ bpm: 19 })).toEqual(['bpm']);
    r.run(2);
    expect(r.engine.getConfig().timeSignature).toEqual({ beats: 4, subdivision: 4 });
    expect(gaps(r.times()).every((x) => Math.abs(x - 0.5) < 1e-9)).toBe(true);
    expect(r.played.map((p) => p.tick.accentLevel)).toEqual([2, 1, 1, 1, 2]);
  });

  it('a pattern that does not fit the meter is replaced by an accent on beat 0 only', () => {
    const e = new MetronomeEngine({ timeSignature: { beats: 6, subdivision: 8 }, accentPattern: { pattern: [2, 1, 1] } });
    expect(e.getConfig().accentPattern.pattern).toEqual([2, 1, 1, 1, 1, 1]);
    e.updateConfig({ timeSignature: { beats: 3 } });
    expect(e.getConfig().accentPattern.pattern).toEqual([2, 1, 1]);
  });

  it('counts in, reports the completion once, then plays; muted beats are not sent to the sink', () => {
    const r = rig({ countInBars: 1, timeSignature: { beats: 2, subdivision: 4 }, accentPattern: { pattern: [2, 0] } });
    const done = vi.fn();
    r.engine.setOnCountInComplete(done);
    r.engine.start();
    expect(r.engine.getState()).toBe('counting-in');
    r.run(2);
    expect(done).toHaveBeenCalledTimes(1);
    expect(r.states).toEqual(['counting-in', 'playing']);
    expect(r.played.map((p) => [p.tick.isCountIn, p.tick.beatIndex])).toEqual([[true, 0], [false, 0], [false, 0]]);
  });

  it('stop cancels the timer and what the sink still holds; start again begins at beat 0', () => {
    const r = rig();
    r.engine.start();
    r.run(0.8);
    r.engine.stop();
    expect(r.states).toEqual(['playing', 'stopped']);
    expect(r.cancelled()).toBe(1);
    expect(r.hasPending()).toBe(false);
    r.engine.stop();
    expect(r.states).toHaveLength(2);
    r.engine.start();
    expect(r.played.at(-1)!.tick).toMatchObject({ beatIndex: 0, absoluteBeat: 0 });
  });

  it('shows each beat when it is heard, not when it is scheduled', () => {
    const r = rig({ subdivisionMode: 'eighth' });
    const seen: number[] = [];
    r.engine.setVisualCallback((t) => seen.push(t.absoluteBeat));
    r.engine.start();
    vi.advanceTimersByTime(49);
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(seen).toEqual([0]);
    r.engine.stop();
    r.engine.start();
    r.run(0.5);
    r.engine.stop();
    vi.advanceTimersByTime(1000);
    // Stopping drops the beats that were still to be shown.
    expect(seen).toEqual([0]);
  });
});

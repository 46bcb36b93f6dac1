import { describe, expect, it } from 'vitest';
import { TapTempo } from './tapTempo';

/** Taps at the given intervals (ms) after a first tap at 1000; returns every answer. */
function run(intervals: number[], options?: ConstructorParameters<typeof TapTempo>[0]) {
  const t = new TapTempo(options);
  let at = 1000;
  const answers = [t.tap(at)];
  for (const d of intervals) answers.push(t.tap((at += d)));
  return { answers, last: answers[answers.length - 1], taps: t.getTapCount() };
}

describe('tap tempo', () => {
  it.each([
    { name: 'steady 500 ms', intervals: [500, 500, 500], want: 120 },
    { name: 'one slow outlier is rejected', intervals: [500, 500, 900, 500], want: 120 },
    { name: 'one doubled tap is rejected', intervals: [500, 500, 40, 500, 500], want: 120 },
    { name: 'two intervals that disagree are averaged when only one survives', intervals: [500, 1000], want: 80 },
    { name: 'fast taps clamp to 300', intervals: [100, 100, 100], want: 300 },
    { name: 'the slowest tempo tapping can give is 30', intervals: [2000, 2000], want: 30 },
    { name: 'even count: the upper middle is the reference', intervals: [400, 600, 600, 400], want: 120 },
    { name: 'a pause over 2 s starts a new series', intervals: [300, 300, 2100, 500], want: 120 },
  ])('$name → $want', ({ intervals, want }) => {
    expect(run(intervals).last).toBe(want);
  });

  it('answers nothing until the minimum number of taps, and the minimum never drops below 2', () => {
    expect(run([500, 500, 500], { minTaps: 4 }).answers).toEqual([undefined, undefined, undefined, 120]);
    expect(run([500], { minTaps: 1 }).answers).toEqual([undefined, 120]);
  });

  it('after a pause the series starts over: the first tap after it gives nothing', () => {
    const { answers, taps } = run([500, 500, 2100], { minTaps: 2 });
    expect(answers.slice(-1)).toEqual([undefined]);
    expect(taps).toBe(1);
  });

  it('keeps only the latest eight taps, so a tempo change wins once the old taps are gone', () => {
    const r = run([1000, 1000, 250, 250, 250, 250, 250, 250, 250]);
    expect(r.taps).toBe(8);
    expect(r.last).toBe(240);
  });

  it('a clock going backwards or two taps at once never yield a tempo outside the range', () => {
    const t = new TapTempo();
    t.tap(5000);
    expect(t.tap(4000)).toBeUndefined();
    expect(t.tap(4000)).toBe(300);
    t.reset();
    expect(t.getTapCount()).toBe(0);
  });
});

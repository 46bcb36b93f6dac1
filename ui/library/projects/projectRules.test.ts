import { describe, expect, it } from 'vitest';
import { countText, showsRuntime, typeWords } from './projectTypes';
import { formatRuntime, normaliseTarget, progress, projectTotals } from './projectRules';

describe('project rules', () => {
  it.each([
    ['0', 1],
    ['900', 500],
    ['12', 12],
    ['', undefined],
    ['  ', undefined],
  ])('a target typed as %j is stored as %j', (typed, stored) => {
    expect(normaliseTarget(typed)).toBe(stored);
  });

  it('progress only with a positive target, clamped, complete at the target', () => {
    expect(progress(3, null)).toBeNull();
    expect(progress(3, 0)).toBeNull();
    expect(progress(3, 12)).toEqual({ ratio: 0.25, complete: false });
    expect(progress(14, 12)).toEqual({ ratio: 1, complete: true });
  });

  it.each([
    [180, '3:00'],
    [59.6, '1:00'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [3725, '1:02:05'],
    [0, '0:00'],
  ])('runtime of %s seconds reads %s', (s, text) => {
    expect(formatRuntime(s)).toBe(text);
  });

  it('words by type, unknown types as a generic project', () => {
    expect(countText('album', 3, 12)).toBe('3 / 12 tracks');
    expect(countText('book', 1, null)).toBe('1 chapter');
    expect(countText('setlist', 2, 0)).toBe('2 songs');
    expect(typeWords('zine')).toEqual(typeWords('other'));
    expect(typeWords('toString').label).toBe('Project');
    expect([showsRuntime('setlist'), showsRuntime('book'), showsRuntime('other')]).toEqual([true, false, false]);
  });

  it('totals count a pinned take instead of the live lyrics', () => {
    // Reading times 70, 80 and 30 seconds: a setlist's runtime of 3:00.
    const seconds: Record<string, number> = { one: 70, two: 80, three: 30, pinned: 30 };
    const figures = (lyrics: string) => ({ words: lyrics.length, lines: 1, readingTimeSeconds: seconds[lyrics]! });
    const totals = projectTotals(
      [{ lyrics: 'one' }, { lyrics: 'two' }, { lyrics: 'live and long', pinnedLyrics: 'three' }],
      figures,
    );
    expect(totals).toEqual({ songCount: 3, words: 11, lines: 3, runtimeSeconds: 180 });
    expect(formatRuntime(totals.runtimeSeconds)).toBe('3:00');
  });
});

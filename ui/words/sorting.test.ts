import { describe, expect, it } from 'vitest';
import { effectiveSort, filterObscure, sortResults, type RhymeSortOrder } from './sorting';
import type { RhymeResult } from './types';

const r = (word: string, syllables: number, frequency?: number, isCommon?: boolean): RhymeResult => ({
  word,
  rhymeType: 'perfect',
  syllables,
  confidence: 1,
  ...(frequency !== undefined ? { frequency } : {}),
  ...(isCommon !== undefined ? { isCommon } : {}),
});
const list = [r('Pyre', 1, 5), r('desire', 3), r('choir', 2, 40), r('attire', 2, 40), r('briar', 2, 12), r('amplifier', 4)];
const words = (l: RhymeResult[]) => l.map((x) => x.word);

describe('sortResults', () => {
  it.each([
    ['relevance', ['Pyre', 'desire', 'choir', 'attire', 'briar', 'amplifier']],
    ['frequency', ['attire', 'choir', 'briar', 'Pyre', 'amplifier', 'desire']],
    ['syllables', ['Pyre', 'attire', 'briar', 'choir', 'desire', 'amplifier']],
    ['alphabetical', ['amplifier', 'attire', 'briar', 'choir', 'desire', 'Pyre']],
  ] as const)('%s', (order, expected) => {
    expect(words(sortResults(list, order))).toEqual(expected);
    expect(words(list)[0]).toBe('Pyre'); // the input is left alone
  });

  it('names an order it does not know', () => {
    expect(() => sortResults(list, 'random' as RhymeSortOrder)).toThrow('sortResults: unhandled RhymeSortOrder "random"');
  });
});

describe('filterObscure', () => {
  const mixed = [r('fire', 1, 1, true), r('lyre', 1, 1, false), r('byre', 1, 1, false), r('spire', 1)];
  it.each([
    [true, ['fire', 'spire'], 2],
    [false, ['fire', 'lyre', 'byre', 'spire'], 0],
  ])('on=%s', (on, kept, hidden) => {
    const out = filterObscure(mixed, on);
    expect(words(out.kept)).toEqual(kept);
    expect(out.hidden).toBe(hidden);
  });
});

describe('effectiveSort', () => {
  it.each([
    ['frequency', [r('a', 1), r('b', 1)], 'relevance'],
    ['frequency', [r('a', 1), r('b', 1, 3)], 'frequency'],
    ['alphabetical', [r('a', 1)], 'alphabetical'],
  ] as const)('%s over %j', (order, shown, expected) => {
    expect(effectiveSort(order, shown)).toBe(expected);
  });
});

import { afterEach, describe, expect, it } from 'vitest';
import { parseRecent, pushRecent, readRecent, recentKey, writeRecent } from './recentSearches';

describe('parseRecent', () => {
  it.each([
    [null, []],
    ['not json', []],
    ['{"a":1}', []],
    ['"love"', []],
    ['["love", 3]', []],
    ['["love","fire"]', ['love', 'fire']],
  ])('%s', (raw, expected) => {
    expect(parseRecent(raw)).toEqual(expected);
  });
});

describe('pushRecent', () => {
  it.each([
    ['puts a new query first', ['fire'], 'night', ['night', 'fire']],
    ['Love then love leaves one entry, the later spelling first', ['Love', 'fire'], 'love', ['love', 'fire']],
    ['trims', [], '  heart ', ['heart']],
    ['ignores an empty query', ['fire'], '   ', ['fire']],
    ['cuts to 100 characters', [], 'x'.repeat(150), ['x'.repeat(100)]],
  ])('%s', (_, list, query, expected) => {
    expect(pushRecent(list, query)).toEqual(expected);
  });

  it('keeps 15, dropping the oldest', () => {
    const full = Array.from({ length: 15 }, (_, i) => `w${i}`);
    const out = pushRecent(full, 'new');
    expect(out).toHaveLength(15);
    expect(out[0]).toBe('new');
    expect(out).not.toContain('w14');
  });
});

describe('stored per account', () => {
  afterEach(() => localStorage.clear());
  it('uses the account-scoped key and reads a broken value as empty', () => {
    writeRecent('acc1', ['fire']);
    expect(localStorage.getItem('songloft:rhyme:recent:acc1')).toBe('["fire"]');
    expect(readRecent('acc2')).toEqual([]);
    localStorage.setItem(recentKey('acc1'), '{broken');
    expect(readRecent('acc1')).toEqual([]);
  });
});

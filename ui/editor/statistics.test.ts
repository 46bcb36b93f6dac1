import { describe, expect, it } from 'vitest';
import { readingMinutes, statistics, syllables } from './statistics';

describe('syllables by spelling', () => {
  it.each([
    ['table', 2], ['time', 1], ['rhythm', 1], ['little', 2], ['cafe', 1], ['be', 1], ["I'm", 1],
    ['', 0], ['123', 0], ['the', 1], ['apple', 2], ['queue', 1], ['beautiful', 3], ['Hello,', 2], ['café', 1],
  ])('%j has %i', (word, n) => expect(syllables(word)).toBe(n));
});

describe('lyric statistics', () => {
  const words = (n: number) => Array.from({ length: n }, () => 'la').join(' ');
  it.each([
    ['', { words: 0, characters: 0, lines: 0, syllables: 0, readingTimeSeconds: 0 }],
    ['a\n', { words: 1, characters: 2, lines: 2, syllables: 1, readingTimeSeconds: 0 }],
    ['one line\n\nthird  line', { words: 4, characters: 21, lines: 3, syllables: 4, readingTimeSeconds: 2 }],
    [words(150), { words: 150, characters: 449, lines: 1, syllables: 150, readingTimeSeconds: 60 }],
    [words(151), { words: 151, characters: 452, lines: 1, syllables: 151, readingTimeSeconds: 60 }],
  ])('%j', (text, want) => expect(statistics(text)).toEqual(want));

  it.each([
    [0, 0], // no words
    [0, 0], // one word: 0.4 s rounds to 0
    [60, 1],
    [61, 2],
  ])('%i seconds read as %i min', (s, m) => expect(readingMinutes(s)).toBe(m));
});

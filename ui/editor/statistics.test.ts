import { describe, expect, it } from 'vitest';
import { readingMinutes, statistics, syllables, textSyllables } from './statistics';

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

  it('counts a text after an edit as it would cold, with the lines it kept from the text before', () => {
    const before = 'the night is young\nand so are we\nthe night is young';
    const edits = [
      'the night is young\nand so are we\nthe night is young tonight', // a line typed on
      'the night is young\n\nthe night is young', // a line emptied, a repeated line kept
      'and so are we', // most lines gone
      'a beautiful table\nthe night is young',
    ];
    for (const after of edits) {
      statistics(before);
      const warm = statistics(after);
      const lines = after.split('\n');
      const cold = lines.map((l) => [...l.matchAll(/\S+/g)].map((m) => syllables(m[0])));
      expect(warm.words).toBe(cold.flat().length);
      expect(warm.syllables).toBe(cold.flat().reduce((a, b) => a + b, 0));
      expect(lines.map(textSyllables)).toEqual(cold.map((c) => c.reduce((a, b) => a + b, 0)));
    }
    // A line that is not one of the latest text's is spelled out, not looked up.
    statistics('la');
    expect(textSyllables('beautiful table')).toBe(5);
  });

  it.each([
    [0, 0], // no words
    [0, 0], // one word: 0.4 s rounds to 0
    [60, 1],
    [61, 2],
  ])('%i seconds read as %i min', (s, m) => expect(readingMinutes(s)).toBe(m));
});

import { describe, expect, it } from 'vitest';
import { caretLineOf, cursorContext, selectedWordOf, trimSelectionEnd } from './caret';

describe('caret and selection', () => {
  it.each([
    ['', 0, 0],
    ['a\nb', 1, 0],
    ['a\nb', 2, 1],
    ['a\n\n\nb', 5, 3],
  ])('caret line of %j at %i is %i', (text, caret, line) => expect(caretLineOf(text, caret)).toBe(line));

  it.each([
    ['love you', 0, 5, 4],
    ['love \n\t', 0, 7, 4],
    ['   ', 0, 3, 0],
    ['love', 0, 4, 4],
  ])('selection of %j [%i,%i) ends at %i', (text, s, e, want) => expect(trimSelectionEnd(text, s, e)).toBe(want));

  it.each([
    ['love you', 0, 4, 'love'],
    ['snake_case2 x', 0, 11, 'snake_case2'],
    ['love you', 0, 5, null],
    ['love you', 0, 8, null],
    ["don't", 0, 5, null],
    ['a', 0, 0, null],
  ])('selected word of %j [%i,%i) is %j', (text, s, e, want) => expect(selectedWordOf(text, s, e)).toBe(want));
});

describe('cursor context', () => {
  const text = '[Verse 1]\nl1  \n\nl2\nl3\nl4\nl5|\nafter1\n\nafter2\n(Chorus)\nc1\nc2\nc3';
  const caret = text.indexOf('|');
  const clean = text.replace('|', '');
  it('keeps up to four lines each side, trimmed, empty ones dropped, and the section above', () => {
    expect(cursorContext(clean, caret)).toEqual({ before: ['l2', 'l3', 'l4'], after: ['after1', 'after2', '(Chorus)'], section: 'verse' });
  });
  it('finds a parenthesised section and none without one', () => {
    expect(cursorContext(clean, clean.length).section).toBe('chorus');
    expect(cursorContext('just words', 3).section).toBe(null);
    expect(cursorContext('[Pre-Chorus]\nx', 14).section).toBe('pre-chorus');
  });
});

import { describe, expect, it } from 'vitest';
import { offsetAfterCleanup, processLyrics } from './lyrics';

describe('lyric clean-up on save', () => {
  it.each([
    ['a  \nb', { trimTrailingWhitespace: true, insertFinalNewline: true }, 'a\nb\n'],
    ['', { trimTrailingWhitespace: true, insertFinalNewline: true }, ''],
    ['a \t\nb\n', { trimTrailingWhitespace: true, insertFinalNewline: false }, 'a\nb\n'],
    ['a  ', { trimTrailingWhitespace: false, insertFinalNewline: true }, 'a  \n'],
    ['  lead stays', { trimTrailingWhitespace: true, insertFinalNewline: false }, '  lead stays'],
  ])('processLyrics(%j)', (input, opts, out) => {
    expect(processLyrics(input, opts)).toBe(out);
  });
});

describe('the caret across the clean-up of an explicit save', () => {
  const both = { trimTrailingWhitespace: true, insertFinalNewline: true };
  // The caret is marked | in the text before and after.
  it.each([
    ['a  \nb|c', both, 'a\nb|c\n'],
    ['a|b  \nc', both, 'a|b\nc\n'],
    ['ab \t|\nc', both, 'ab|\nc\n'],
    ['ab | \nc', both, 'ab|\nc\n'],
    ['x \ny  \nz|', both, 'x\ny\nz|\n'],
    ['a  \nb|', { trimTrailingWhitespace: false, insertFinalNewline: true }, 'a  \nb|\n'],
  ])('%j keeps its place', (marked, opts, expected) => {
    const caret = marked.indexOf('|');
    const text = marked.replace('|', '');
    const cleaned = processLyrics(text, opts);
    const at = offsetAfterCleanup(text, caret, opts);
    expect(cleaned.slice(0, at) + '|' + cleaned.slice(at)).toBe(expected);
  });
});

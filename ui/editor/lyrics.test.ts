import { describe, expect, it } from 'vitest';
import { processLyrics } from './lyrics';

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

import { describe, expect, it } from 'vitest';
import { certificateFileName, certificateFileText } from './certificateFileName';

describe('certificateFileName', () => {
  it.each([
    ['Morning Song', 'Morning Song - timestamp 2026-03-01.spts'],
    ['Con', 'Con-song - timestamp 2026-03-01.spts'],
    ['lpt9', 'lpt9-song - timestamp 2026-03-01.spts'],
    ['com10', 'com10 - timestamp 2026-03-01.spts'],
    ['///', 'song - timestamp 2026-03-01.spts'],
    ['', 'song - timestamp 2026-03-01.spts'],
    ['What? A: "Song"', 'What- A- -Song- - timestamp 2026-03-01.spts'],
    ['tab\there\nnewline', 'tab here newline - timestamp 2026-03-01.spts'],
    ['  Ends with dots... ', 'Ends with dots - timestamp 2026-03-01.spts'],
    // Cut at 60, and the cut may not leave a trailing space.
    [`${'a'.repeat(59)} bcd`, `${'a'.repeat(59)} - timestamp 2026-03-01.spts`],
  ])('%j', (title, expected) => {
    expect(certificateFileName(title, '2026-03-01T23:59:59.000Z')).toBe(expected);
  });

  it('writes the certificate unchanged, indented by two spaces, with one final line feed', () => {
    const cert = { payload: { title: 'x' }, timestamp: { genTime: '2026-03-01T00:00:00Z' } };
    const text = certificateFileText(cert);
    expect(text).toBe(`${JSON.stringify(cert, null, 2)}\n`);
    expect(JSON.parse(text)).toEqual(cert);
  });
});

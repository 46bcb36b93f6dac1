import { describe, expect, it } from 'vitest';
import { previewLines, relativeTime } from './songCards';

describe('song card preview', () => {
  it('skips blank lines and section headers, and stops after two lines', () => {
    expect(previewLines('[Verse 1]\n\n  salt on the rail  \n[Chorus]\nharbour lights\nthird')).toEqual(['salt on the rail', 'harbour lights']);
    // Only a whole-line header is a header.
    expect(previewLines('[spoken] hello there\n[Bridge]')).toEqual(['[spoken] hello there']);
    expect(previewLines('[Verse 1]\n\n[Chorus]\n')).toEqual([]);
  });
});

describe('last edited, relatively', () => {
  // Local noon, so "yesterday" does not depend on the time zone the test runs in.
  const now = new Date(2026, 11, 16, 12, 0, 0).getTime();
  const at = (ms: number) => new Date(now - ms).toISOString();
  it.each([
    ['a second ago', at(1000), 'just now'],
    ['a clock slightly ahead', at(-30_000), 'just now'],
    ['2 minutes', at(2 * 60_000 + 5000), '2 min ago'],
    ['59 minutes', at(59 * 60_000), '59 min ago'],
    ['3 hours', at(3 * 3_600_000), '3 h ago'],
    ['last night, under a day ago', new Date(2026, 11, 15, 23, 0).toISOString(), '13 h ago'],
    ['yesterday morning', new Date(2026, 11, 15, 9, 0).toISOString(), 'yesterday'],
    ['three days back', new Date(2026, 11, 13, 18, 0).toISOString(), '3 days ago'],
    ['unreadable', 'last Tuesday', ''],
  ])('%s', (_name, iso, text) => {
    expect(relativeTime(iso, now)).toBe(text);
  });
  it('falls back to the date after a week', () => {
    expect(relativeTime(new Date(2026, 10, 2, 10, 0).toISOString(), now)).toMatch(/2026/);
  });
});

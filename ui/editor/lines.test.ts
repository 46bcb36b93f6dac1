import { describe, expect, it } from 'vitest';
import { analyzeLines } from './lines';
import { DEFAULT_LABELS } from './sections';

describe('line analysis', () => {
  it.each([
    ['all my love,', 'love', [7, 11]],
    ["I don't", 'dont', [2, 7]],
    ['...', null, null],
    ['un café', 'caf', [3, 6]],
    ["rock 'n' roll!!", 'roll', [9, 13]],
    ["singin'", 'singin', [0, 7]],
    ["'", null, null],
    ['', null, null],
    ['  trailing tab\t', 'tab', [11, 14]],
    ['the end 42', 'end', [4, 7]],
    ['[Chorus]', null, null],
  ] as const)('%j ends on %j', (line, word, range) => {
    const [rec] = analyzeLines(line, DEFAULT_LABELS).lines;
    expect(rec!.endWord).toBe(word);
    expect(rec!.endWordRange).toEqual(range);
  });

  it('offsets, sections and ranges across lines', () => {
    const text = 'before\n[Verse]\nlove you\r\n\nlove';
    const { lines } = analyzeLines(text, DEFAULT_LABELS);
    expect(lines.map((l) => [l.charOffset, l.isSectionHeader, l.section?.label ?? null, l.endWord])).toEqual([
      [0, false, null, 'before'],
      [7, true, '[Verse]', null],
      [15, false, '[Verse]', 'you'],
      [25, false, '[Verse]', null],
      [26, false, '[Verse]', 'love'],
    ]);
    // A range is a place in the whole text, the way the overlay uses it.
    const l = lines[2]!;
    expect(text.slice(...l.endWordRange!)).toBe('you');
    expect(text.slice(...lines[4]!.endWordRange!)).toBe('love');
  });
});

import { describe, expect, it } from 'vitest';
import { compareLines } from './lineDiff';

// One compact notation per line: mark, previous number, next number, text.
const show = (previous: string, next: string) =>
  compareLines(previous, next).lines.map((l) => `${{ unchanged: '·', added: '+', removed: '-' }[l.type]}${l.previousLineNumber ?? '—'}/${l.nextLineNumber ?? '—'} ${l.text}`);

describe('compareLines', () => {
  it.each([
    ['both empty', '', '', []],
    ['empty to three lines', '', 'a\nb\nc', ['+—/1 a', '+—/2 b', '+—/3 c']],
    ['three lines to empty', 'a\nb\nc', '', ['-1/— a', '-2/— b', '-3/— c']],
    ['identical', 'a\nb', 'a\nb', ['·1/1 a', '·2/2 b']],
    // A final line feed is one more (empty) line, not a difference in the last line's text.
    ['trailing line feed added', 'a\nb', 'a\nb\n', ['·1/1 a', '·2/2 b', '+—/3 ']],
    ['line replaced', 'a\nx\nc', 'a\ny\nc', ['·1/1 a', '-2/— x', '+—/2 y', '·3/3 c']],
    // A line moved up: the nearer match wins; ties favour reading it as an addition.
    ['line moved to the top', 'a\nb\nc', 'c\na\nb', ['+—/1 c', '·1/2 a', '·2/3 b', '-3/— c']],
    ['line moved to the end', 'a\nb\nc', 'b\nc\na', ['-1/— a', '·2/1 b', '·3/2 c', '+—/3 a']],
    // Repeated chorus lines must pair with the first equal line, not wander.
    ['repeated lines, one inserted', 'la\nla\nend', 'la\nla\nla\nend', ['·1/1 la', '·2/2 la', '+—/3 la', '·3/4 end']],
    ['repeated lines, one removed', 'la\nla\nla', 'la\nla', ['·1/1 la', '·2/2 la', '-3/— la']],
  ])('%s', (_name, previous, next, expected) => {
    expect(show(previous, next)).toEqual(expected);
  });

  it('nine lines with one inserted in the middle: one added, nine unchanged', () => {
    const nine = Array.from({ length: 9 }, (_, i) => `line ${i + 1}`);
    const next = [...nine.slice(0, 4), 'new line', ...nine.slice(4)];
    const r = compareLines(nine.join('\n'), next.join('\n'));
    expect(r.summary).toEqual({ addedLines: 1, removedLines: 0, unchangedLines: 9 });
    expect(r.lines[4]).toEqual({ type: 'added', text: 'new line', nextLineNumber: 5 });
  });

  it('looks no further than eight lines ahead', () => {
    const block = Array.from({ length: 9 }, (_, i) => `n${i}`);
    // "a" reappears nine lines later in next: beyond the window, so it is removed and re-added.
    const within = compareLines('a', [...block.slice(0, 8), 'a'].join('\n')).summary;
    const beyond = compareLines('a\nz', [...block, 'a'].join('\n')).summary;
    expect(within).toEqual({ addedLines: 8, removedLines: 0, unchangedLines: 1 });
    expect(beyond.unchangedLines).toBe(0);
  });
});

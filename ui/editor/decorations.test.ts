import { describe, expect, it } from 'vitest';
import { mergeSpans, overlayDecorations, spansByLine, type DecorationSettings, type DecorationSpan, type DecorationState } from './decorations';
import { analyzeLines } from './lines';
import { DEFAULT_LABELS } from './sections';

const off: DecorationSettings = {
  sectionColorCoding: false,
  focusMode: false,
  rhymeHighlighting: false,
  rhymeHighlightColor: '',
  syllableStressHighlighting: false,
  matchingWordHighlight: false,
  showWhitespace: false,
  showLineEndings: false,
};
const none: DecorationState = { selectedWord: null, caretLine: null, rhymeGroups: {}, stressPatterns: {} };
const group = { suffixKey: 'ay-t', color: '#ff000080', words: ['night', 'light'] };

function decorate(text: string, settings: Partial<DecorationSettings>, state: Partial<DecorationState> = {}) {
  const { lines, sections } = analyzeLines(text, DEFAULT_LABELS);
  return overlayDecorations(text, lines, sections, { ...off, ...settings }, { ...none, ...state });
}
/** The spans as "covered text:classes" (replacement in place of the text), easy to read in a table. */
const show = (text: string, spans: DecorationSpan[]) =>
  spans.map((s) => `${s.replacement ?? text.slice(s.start, s.end)}:${s.classes.join('+')}`);

describe('overlay decorations', () => {
  it.each<[string, string, Partial<DecorationSettings>, Partial<DecorationState>, string[]]>([
    ['section colours cover header to last line; unknown sections stay plain', '[Verse]\na b\n[Hook]\nc\n[Chorus]\nd', { sectionColorCoding: true }, {}, [
      '[Verse]\na b:section-verse',
      '[Chorus]\nd:section-chorus',
    ]],
    ['focus dims every other paragraph', 'one\ntwo\n\nthree\nfour\n\nfive', { focusMode: true }, { caretLine: 4 }, ['one:focus-dim', 'two:focus-dim', 'five:focus-dim']],
    ['focus on a blank line is that line alone', 'one\n\ntwo', { focusMode: true }, { caretLine: 1 }, ['one:focus-dim', 'two:focus-dim']],
    ['focus without a known caret line dims nothing', 'one\n\ntwo', { focusMode: true }, {}, []],
    ['rhymes colour the end words that have a group', 'by night,\nno rhyme\nthe light', { rhymeHighlighting: true }, { rhymeGroups: { night: group, light: group } }, [
      'night:rhyme-hl',
      'light:rhyme-hl',
    ]],
    ['a line end is looked up lower-cased', 'NIGHT', { rhymeHighlighting: true }, { rhymeGroups: { night: group } }, ['NIGHT:rhyme-hl']],
    ['stress marks whole words whose pattern has a 1', "the singin' river", { syllableStressHighlighting: true }, {
      stressPatterns: { the: '0', singin: '1-0', river: '1-0' },
    }, ["singin':stress-primary", 'river:stress-primary']],
    ['matching words are whole words, any case', 'Love lovely love_ love', { matchingWordHighlight: true }, { selectedWord: 'love' }, ['Love:match-hl', 'love:match-hl']],
    ['a one-letter selection matches nothing', 'a a a', { matchingWordHighlight: true }, { selectedWord: 'a' }, []],
    ['whitespace and line ends are replaced by markers', 'a b\tc\nd', { showWhitespace: true, showLineEndings: true }, {}, ['·:ws-dot', '→:ws-tab', '¶\n:ws-eol']],
    ['markers next to a rhyme both show', 'by night tonight', { showWhitespace: true, rhymeHighlighting: true }, { rhymeGroups: { tonight: group } }, [
      '·:ws-dot',
      '·:ws-dot',
      'tonight:rhyme-hl',
    ]],
  ])('%s', (_name, text, settings, state, want) => expect(show(text, decorate(text, settings, state))).toEqual(want));

  it('rhyme colour: the setting with alpha 40 when set, else the group colour', () => {
    const text = 'night\nlight';
    const mine = decorate(text, { rhymeHighlighting: true, rhymeHighlightColor: '#9D4EDD' }, { rhymeGroups: { night: group, light: group } });
    expect(mine[0]!.style).toEqual({ '--editor-rhyme-highlight-color': '#9D4EDD40' });
    const theirs = decorate(text, { rhymeHighlighting: true }, { rhymeGroups: { night: group, light: group } });
    expect(theirs[0]!.style).toEqual({ '--editor-rhyme-highlight-color': '#ff000080' });
  });

  it('everything at once stays ordered, non-overlapping, and covers each decorated character once', () => {
    const text = '[Verse]\nall night long\nhold me tight\n\n[Chorus]\nnight';
    const spans = decorate(
      text,
      { sectionColorCoding: true, focusMode: true, rhymeHighlighting: true, syllableStressHighlighting: true, matchingWordHighlight: true, showWhitespace: true, showLineEndings: true },
      { caretLine: 5, selectedWord: 'night', rhymeGroups: { long: group, tight: group }, stressPatterns: { night: '1', hold: '1' } },
    );
    for (let i = 1; i < spans.length; i++) expect(spans[i]!.start).toBeGreaterThanOrEqual(spans[i - 1]!.end);
    const night = spans.find((s) => text.slice(s.start, s.end) === 'night' && s.start < 20)!;
    expect(night.classes).toEqual(['section-verse', 'focus-dim', 'stress-primary', 'match-hl']);
    const hold = spans.find((s) => text.slice(s.start, s.end) === 'hold')!;
    expect(hold.classes).toEqual(['section-verse', 'focus-dim', 'stress-primary']);
  });
});

describe('merging spans', () => {
  const s = (start: number, end: number, cls: string, extra: Partial<DecorationSpan> = {}): DecorationSpan => ({ start, end, classes: [cls], ...extra });
  it.each<[string, DecorationSpan[], DecorationSpan[]]>([
    ['overlap is cut into segments with the union of classes', [s(0, 10, 'a'), s(4, 6, 'b')], [
      { start: 0, end: 4, classes: ['a'] },
      { start: 4, end: 6, classes: ['a', 'b'] },
      { start: 6, end: 10, classes: ['a'] },
    ]],
    ['touching spans do not merge (ends before starts)', [s(0, 2, 'a'), s(2, 4, 'b')], [
      { start: 0, end: 2, classes: ['a'] },
      { start: 2, end: 4, classes: ['b'] },
    ]],
    ['a gap stays uncovered; repeated classes appear once', [s(0, 2, 'a'), s(1, 2, 'a'), s(5, 6, 'b')], [
      { start: 0, end: 1, classes: ['a'] },
      { start: 1, end: 2, classes: ['a'] },
      { start: 5, end: 6, classes: ['b'] },
    ]],
    ['later styles win', [s(0, 4, 'a', { style: { color: 'red', top: '1' } }), s(2, 4, 'b', { style: { color: 'blue' } })], [
      { start: 0, end: 2, classes: ['a'], style: { color: 'red', top: '1' } },
      { start: 2, end: 4, classes: ['a', 'b'], style: { color: 'red', top: '1' } },
    ].map((x, i) => (i === 1 ? { ...x, style: { color: 'blue', top: '1' } } : x))],
    ['a replacement is cut out of the segment holding it', [s(0, 5, 'a'), s(2, 3, 'ws', { replacement: '·' })], [
      { start: 0, end: 2, classes: ['a'] },
      { start: 2, end: 3, classes: ['ws'], replacement: '·' },
      { start: 3, end: 5, classes: ['a'] },
    ]],
    ['replacements at a segment edge and outside any segment', [s(0, 5, 'a'), s(0, 1, 'ws', { replacement: '·' }), s(4, 5, 'ws', { replacement: '·' }), s(7, 8, 'ws', { replacement: '·' })], [
      { start: 0, end: 1, classes: ['ws'], replacement: '·' },
      { start: 1, end: 4, classes: ['a'] },
      { start: 4, end: 5, classes: ['ws'], replacement: '·' },
      { start: 7, end: 8, classes: ['ws'], replacement: '·' },
    ]],
  ])('%s', (_n, input, want) => expect(mergeSpans(input)).toEqual(want));
});

describe('decorations of a window of lines', () => {
  it('are the whole text\'s decorations of those lines, for every window', () => {
    const text = '[Verse]\nall  night long\n\thold me tight\n\n[Chorus]\nnight after night\nand the light\n[Hook]\nla la\n';
    const { lines, sections } = analyzeLines(text, DEFAULT_LABELS);
    const all: DecorationSettings = { sectionColorCoding: true, focusMode: true, rhymeHighlighting: true, rhymeHighlightColor: '', syllableStressHighlighting: true, matchingWordHighlight: true, showWhitespace: true, showLineEndings: true };
    const state: DecorationState = { caretLine: 5, selectedWord: 'night', rhymeGroups: { long: group, tight: group, night: group, light: group }, stressPatterns: { night: '1', hold: '1', light: '1' } };
    const whole = spansByLine(lines, overlayDecorations(text, lines, sections, all, state));
    for (let a = 0; a < lines.length; a++) {
      for (let b = a; b < lines.length + 2; b++) {
        const part = spansByLine(lines, overlayDecorations(text, lines, sections, all, state, [a, b]));
        for (let i = 0; i < lines.length; i++) {
          if (i >= a && i <= b) expect(part[i], `window ${a}-${b}, line ${i}`).toEqual(whole[i]);
          else expect(part[i]!.spans).toEqual([]);
        }
      }
    }
  });
});

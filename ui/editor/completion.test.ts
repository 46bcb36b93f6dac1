import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { acceptSuggestion, completionTarget, listPlacement, WordCompleter, type SuggestionList } from './completion';
import { DEFAULT_LABELS } from './sections';
import { menuPlacement, menuWord } from './wordMenu';

const target = (marked: string) => completionTarget(marked.replace('|', ''), marked.indexOf('|'), DEFAULT_LABELS);

describe('what completes at the caret', () => {
  it.each([
    ['[ve|', { mode: 'section', items: ['[Verse]'], anchor: [0, 3] }],
    ['[Verse]\nx\n[ve|', { mode: 'section', items: ['[Verse 2]'], anchor: [10, 13] }],
    ['lo|', { mode: 'word', prefix: 'lo', anchor: [0, 2] }],
    ['lo|v', { mode: 'word', prefix: 'lov', anchor: [0, 3] }],
    ["don'|", { mode: 'word', prefix: 'don', anchor: [0, 4] }],
    ['l|', null],
    ['l|ove', null],
    ['love |', null],
    // No header matches: the partial text is an ordinary word.
    ['[zz|', { mode: 'word', prefix: 'zz', anchor: [1, 3] }],
  ])('%j', (marked, want) => expect(target(marked)).toEqual(want));

  it('accepting a header adds its line feed; a word replaces the word', () => {
    expect(acceptSuggestion('[ve\nnext', { mode: 'section', anchor: [0, 3] }, '[Verse]')).toEqual({ text: '[Verse]\n\nnext', caret: 8 });
    expect(acceptSuggestion('I lo you', { mode: 'word', anchor: [2, 4] }, 'love')).toEqual({ text: 'I love you', caret: 6 });
  });
});

describe('word requests: only the newest may open the list', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup() {
    const answers: { prefix: string; resolve: (w: string[]) => void; reject: (e: Error) => void }[] = [];
    const shown: (SuggestionList | null)[] = [];
    let caret = 2;
    const c = new WordCompleter({
      lookup: (prefix) => new Promise((resolve, reject) => answers.push({ prefix, resolve, reject })),
      caret: () => caret,
      show: (l) => shown.push(l),
    });
    return { c, answers, shown, moveCaret: (to: number) => (caret = to) };
  }
  const lo = { mode: 'word' as const, prefix: 'lo', anchor: [0, 2] as [number, number] };
  const lov = { mode: 'word' as const, prefix: 'lov', anchor: [0, 3] as [number, number] };

  it('asks 300 ms after the last evaluation and shows at most 8 words', async () => {
    const { c, answers, shown } = setup();
    c.word(lo);
    await vi.advanceTimersByTimeAsync(299);
    expect(answers).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(answers.map((a) => a.prefix)).toEqual(['lo']);
    answers[0]!.resolve(['love', 'low', 'lot', 'long', 'look', 'lord', 'lose', 'loud', 'lost']);
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([{ mode: 'word', items: ['love', 'low', 'lot', 'long', 'look', 'lord', 'lose', 'loud'], index: 0, anchor: [0, 2] }]);
  });

  it('an older answer arriving after a newer request is dropped', async () => {
    const { c, answers, shown, moveCaret } = setup();
    c.word(lo);
    await vi.advanceTimersByTimeAsync(300);
    moveCaret(3);
    c.word(lov);
    await vi.advanceTimersByTimeAsync(300);
    answers[1]!.resolve(['love']);
    answers[0]!.resolve(['low']);
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([{ mode: 'word', items: ['love'], index: 0, anchor: [0, 3] }]);
  });

  it.each([
    ['the caret moved away', (t: ReturnType<typeof setup>) => t.moveCaret(1), ['low'], []],
    ['the answer is empty', () => {}, [], []],
  ])('nothing shows when %s', async (_n, act, words, want) => {
    const t = setup();
    t.c.word(lo);
    await vi.advanceTimersByTimeAsync(300);
    act(t);
    t.answers[0]!.resolve(words);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.shown).toEqual(want);
  });

  it('no qualifying word closes the list and drops the pending answer; a failure of the newest hides it', async () => {
    const t = setup();
    t.c.word(lo);
    await vi.advanceTimersByTimeAsync(300);
    t.c.word(null);
    t.answers[0]!.resolve(['low']);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.shown).toEqual([null]);
    t.c.word(lo);
    await vi.advanceTimersByTimeAsync(300);
    t.answers[1]!.reject(new Error('down'));
    await vi.advanceTimersByTimeAsync(0);
    expect(t.shown).toEqual([null, null]);
  });
});

describe('placing the list and the menu', () => {
  const base = { caretLeft: 100, caretTop: 40, lineHeight: 27, editorWidth: 600, editorHeight: 400 };
  it.each([
    ['below the caret line', { items: 3 }, { left: 100, top: 71, height: 88 }],
    ['long lists stop at 200 px', { items: 12 }, { left: 100, top: 71, height: 210 }],
    ['above when below does not fit', { items: 3, caretTop: 350 }, { left: 100, top: 258, height: 88 }],
    ['the roomier side when neither fits', { items: 8, caretTop: 150, editorHeight: 300 }, { left: 100, top: -64, height: 210 }],
    ['clamped 8 px inside the right edge', { items: 1, caretLeft: 590 }, { left: 432, top: 71, height: 36 }],
    ['clamped 8 px inside the left edge', { items: 1, caretLeft: 2 }, { left: 8, top: 71, height: 36 }],
  ])('%s', (_n, p, want) => expect(listPlacement({ ...base, ...p })).toEqual(want));

  it.each([
    ['love you', 2, { word: 'love', range: [0, 4] }],
    ["don't", 5, { word: 'dont', range: [0, 5] }],
    ['a cat', 1, null],
    ['I am', 0, null],
    ['  ', 1, null],
  ])('the menu word of %j at %i', (text, at, want) => expect(menuWord(text, at)).toEqual(want));

  it('keeps the menu inside the window with an 8 px margin', () => {
    expect(menuPlacement(990, 790, 1000, 800, { items: 1 })).toEqual({ left: 792, top: 752 });
    expect(menuPlacement(10, 10, 1000, 800, { width: 150, height: 40 })).toEqual({ left: 10, top: 10 });
    expect(menuPlacement(-5, 100, 1000, 800, { width: 150, height: 40 })).toEqual({ left: 8, top: 100 });
  });
});

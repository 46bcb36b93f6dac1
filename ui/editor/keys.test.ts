import { describe, expect, it } from 'vitest';
import { keyAction, type AiPopoverState, type KeyAction, type KeyPress, type KeySettings, type ListState } from './keys';

const settings: KeySettings = { indentStyle: 'spaces', tabWidth: 2, preserveIndentOnNewLine: true, inlineSuggestions: false };

/** Text with the selection marked: "|" for a caret, "[" and "]" around a selection. */
function at(marked: string) {
  const text = marked.replace(/[|[\]]/g, '');
  const caret = marked.indexOf('|');
  if (caret >= 0) return { text, selStart: caret, selEnd: caret };
  const s = marked.indexOf('[');
  return { text, selStart: s, selEnd: marked.indexOf(']') - 1 };
}
const edited = (a: KeyAction) => (a.kind === 'edit' ? a.text.slice(0, a.caret) + '|' + a.text.slice(a.caret) : a.kind);

describe('editing keys: (text, selection, key, settings) → (text, caret)', () => {
  it.each<[string, KeyPress, Partial<KeySettings>, string]>([
    ['ab|c', { key: 'Tab' }, { tabWidth: 4 }, 'ab    |c'],
    ['a[bc]d', { key: 'Tab' }, { tabWidth: 4 }, 'a    |d'],
    ['ab|', { key: 'Tab' }, { indentStyle: 'tabs' }, 'ab\t|'],
    ['ab|', { key: 'Tab', shift: true }, {}, 'default'],
    ['  ab|', { key: 'Enter' }, {}, '  ab\n  |'],
    ['\t x|y', { key: 'Enter' }, {}, '\t x\n\t |y'],
    ['ab|', { key: 'Enter' }, {}, 'default'],
    ['  ab|', { key: 'Enter' }, { preserveIndentOnNewLine: false }, 'default'],
    ['  ab|', { key: 'Enter', shift: true }, {}, 'default'],
    // The indent is what precedes the caret: on the indent itself only that part carries over.
    [' | ab', { key: 'Enter' }, {}, ' \n | ab'],
    ['x\n  [ab\ncd]', { key: 'Enter' }, {}, 'x\n  \n  |'],
    ['ab|', { key: 'ContextMenu' }, {}, 'word-menu'],
    ['ab|', { key: 'F10', shift: true }, {}, 'word-menu'],
    ['ab|', { key: 'F10' }, {}, 'default'],
    ['ab|', { key: 'Tab', ctrl: true }, {}, 'default'],
  ])('%j %j %j', (marked, key, s, want) => expect(edited(keyAction(key, { ...at(marked), list: null, ai: null, settings: { ...settings, ...s } }))).toBe(want));
});

describe('the order of the rules', () => {
  const word: ListState = { mode: 'word', count: 3, index: 1 };
  const section: ListState = { mode: 'section', count: 2, index: 0 };
  const aiOpen: AiPopoverState = { open: true, candidates: 2, highlighted: 0, canStart: true };
  const aiClosed: AiPopoverState = { open: false, candidates: 0, highlighted: null, canStart: true };
  it.each<[string, KeyPress, ListState | null, AiPopoverState | null, Partial<KeySettings>, KeyAction]>([
    ['list down', { key: 'ArrowDown' }, word, null, {}, { kind: 'list-move', index: 2 }],
    ['list down clamps', { key: 'ArrowDown' }, { ...word, index: 2 }, null, {}, { kind: 'list-move', index: 2 }],
    ['list up clamps', { key: 'ArrowUp' }, { ...word, index: 0 }, null, {}, { kind: 'list-move', index: 0 }],
    ['Tab accepts a word', { key: 'Tab' }, word, null, {}, { kind: 'list-accept' }],
    ['Enter does not accept a word: it is a new line', { key: 'Enter' }, word, null, {}, { kind: 'default' }],
    ['Enter accepts a section', { key: 'Enter' }, section, null, {}, { kind: 'list-accept' }],
    ['Escape closes the list', { key: 'Escape' }, section, null, {}, { kind: 'list-close' }],
    ['the list wins over the AI popover', { key: 'Escape' }, word, aiOpen, {}, { kind: 'list-close' }],
    ['the menu wins over the list', { key: 'ContextMenu' }, word, aiOpen, {}, { kind: 'word-menu' }],
    ['AI: Escape dismisses', { key: 'Escape' }, null, aiOpen, {}, { kind: 'ai-dismiss', passOn: false }],
    ['AI: 2 accepts the second', { key: '2' }, null, aiOpen, {}, { kind: 'ai-accept', index: 1 }],
    ['AI: 3 without a third is typed and dismisses', { key: '3' }, null, aiOpen, {}, { kind: 'ai-dismiss', passOn: true }],
    ['AI: Enter accepts the highlighted', { key: 'Enter' }, null, { ...aiOpen, highlighted: 1 }, {}, { kind: 'ai-accept', index: 1 }],
    ['AI: Tab without a highlight is swallowed', { key: 'Tab' }, null, { ...aiOpen, highlighted: null }, {}, { kind: 'ai-swallow' }],
    ['AI: arrows move', { key: 'ArrowUp' }, null, aiOpen, {}, { kind: 'ai-move', delta: -1 }],
    ['AI: Backspace dismisses and edits', { key: 'Backspace' }, null, aiOpen, {}, { kind: 'ai-dismiss', passOn: true }],
    ['AI: Tab opens the popover when suggestions are on', { key: 'Tab' }, null, aiClosed, { inlineSuggestions: true }, { kind: 'ai-open' }],
    ['AI: Tab indents when suggestions are off', { key: 'Tab' }, null, aiClosed, {}, { kind: 'edit', text: 'ab  ', caret: 4 }],
    ['AI: Tab indents when no request can start', { key: 'Tab' }, null, { ...aiClosed, canStart: false }, { inlineSuggestions: true }, { kind: 'edit', text: 'ab  ', caret: 4 }],
  ])('%s', (_n, key, list, ai, s, want) => expect(keyAction(key, { text: 'ab', selStart: 2, selEnd: 2, list, ai, settings: { ...settings, ...s } })).toEqual(want));

  it.each<[string, ListState | null, KeyAction]>([
    ['after Escape Tab leaves the field', null, { kind: 'default' }],
    ['an open list still takes Tab', { mode: 'word', count: 2, index: 0 }, { kind: 'list-accept' }],
  ])('%s', (_n, list, want) => {
    expect(keyAction({ key: 'Tab' }, { text: 'ab', selStart: 2, selEnd: 2, list, ai: null, settings, tabLeaves: true })).toEqual(want);
  });

  it('Tab with a selection indents even when suggestions could open', () => {
    const a = keyAction({ key: 'Tab' }, { text: 'ab', selStart: 0, selEnd: 2, list: null, ai: { open: false, candidates: 1, highlighted: null, canStart: true }, settings: { ...settings, inlineSuggestions: true } });
    expect(a).toEqual({ kind: 'edit', text: '  ', caret: 2 });
  });
});

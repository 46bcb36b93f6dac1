// The lyrics field in a document: keys and input events as the browser sends
// them, checked against the text and caret the writer ends up with.
import { act, createRef } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshDefaults } from '../settings/preferences';
import { LyricsField, type FieldSettings, type LyricsFieldApi } from './LyricsField';
import type { EditorWordService } from './wordService';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const settings: FieldSettings = {
  ...freshDefaults().editor,
  showLineSyllables: true,
  spellCheck: true,
  spellCheckLanguage: 'en-US',
  autoCapitalize: false,
  inlineSuggestions: false,
};
const words: EditorWordService = { lineEndRhymes: async () => ({}), stressPatterns: async () => ({}), complete: async () => [] };

let root: Root;
let host: HTMLDivElement;
let value = '';
const api = createRef<LyricsFieldApi>();
const field = () => host.querySelector('textarea')!;

function render(extra: Partial<FieldSettings> = {}) {
  const draw = () =>
    root.render(
      <LyricsField
        value={value}
        onChange={(t) => {
          value = t;
          draw();
        }}
        disabled={false}
        placeholder="Write your lyrics here..."
        settings={{ ...settings, ...extra }}
        textareaRef={() => {}}
        apiRef={api}
        words={words}
      />,
    );
  act(draw);
}

/** Types as an input event does: the field's value and caret change, then "input" fires. */
function input(text: string, caret = text.length) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(field(), text);
    field().setSelectionRange(caret, caret);
    field().dispatchEvent(new Event('input', { bubbles: true }));
  });
}
function key(k: string, init: KeyboardEventInit = {}) {
  const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init });
  act(() => void field().dispatchEvent(e));
  return e.defaultPrevented;
}
const marked = () => `${value.slice(0, field().selectionStart)}|${value.slice(field().selectionStart)}`;

beforeEach(() => {
  value = '';
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.restoreAllMocks();
});

describe('the lyrics field', () => {
  it('offers headers while one is typed and Enter takes the highlighted one onto its own line', () => {
    render();
    field().focus();
    input('[Verse]\nla\n[ve');
    expect([...host.querySelectorAll('[role="option"]')].map((o) => o.textContent)).toEqual(['[Verse 2]']);
    expect(key('Enter')).toBe(true);
    expect(marked()).toBe('[Verse]\nla\n[Verse 2]\n|');
  });

  it('a list left over from text typed since is not accepted: Enter is a plain new line', () => {
    render();
    field().focus();
    input('[Ve');
    expect(host.querySelectorAll('[role="option"]')).toHaveLength(1);
    // The header is finished before the next render could close the list.
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!.call(field(), '[Verse]');
      field().setSelectionRange(7, 7);
    });
    expect(key('Enter')).toBe(false);
    expect(value).toBe('[Ve');
    expect(host.querySelectorAll('[role="option"]')).toHaveLength(0);
  });

  it.each([
    ['Tab indents by the tab width', { tabWidth: 4 }, 'ab', 2, 'Tab', 'ab    |'],
    ['Enter keeps the indent', {}, '  ab', 4, 'Enter', '  ab\n  |'],
  ] as const)('%s', (_n, extra, text, caret, k, want) => {
    render(extra);
    field().focus();
    input(text, caret);
    expect(key(k)).toBe(true);
    expect(marked()).toBe(want);
  });

  it('inserts at the remembered caret when the field has lost the focus, with a space before a word', () => {
    render();
    field().focus();
    input('hold on tight', 7);
    act(() => field().blur());
    act(() => api.current!.insertAtCaret('now'));
    expect(value).toBe('hold on now tight');
    act(() => api.current!.insertAtCaret('line', 'text'));
    expect(value).toBe('hold on now line tight');
  });

  it('shows each lyric line its syllables and the header its tag, and the field reads the spelling settings', () => {
    value = '[Verse 2]\nlittle table\n\nrhythm';
    render({ showLineNumbers: true, showStructureLabels: true });
    expect([...host.querySelectorAll('.line-syllables')].map((e) => e.textContent)).toEqual(['4', '1']);
    expect(host.querySelector('.section-label')?.textContent).toBe('V2');
    expect(field().getAttribute('autocapitalize')).toBe('off');
    expect(field().getAttribute('spellcheck')).toBe('true');
    expect(field().getAttribute('lang')).toBe('en-US');
  });
});

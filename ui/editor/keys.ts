// What a key pressed in the lyrics field does, decided without the DOM so the
// order of the rules can be checked as a table. The first matching rule wins:
// the word menu, then an open suggestion list, then the inline AI popover,
// then Tab and Enter.

export interface KeyPress {
  key: string;
  shift?: boolean;
  ctrl?: boolean;
  alt?: boolean;
  meta?: boolean;
}

export interface KeySettings {
  indentStyle: 'spaces' | 'tabs';
  tabWidth: number;
  preserveIndentOnNewLine: boolean;
  /** `ai.enabled` and `ai.inlineSuggestions` both on. */
  inlineSuggestions: boolean;
}

export interface ListState {
  mode: 'word' | 'section';
  count: number;
  index: number;
}

/** The inline suggestion popover as the key rules see it; absent until that feature plugs in. */
export interface AiPopoverState {
  open: boolean;
  candidates: number;
  highlighted: number | null;
  /** Candidates exist or a request can be started. */
  canStart: boolean;
}

export interface KeyContext {
  text: string;
  selStart: number;
  selEnd: number;
  list: ListState | null;
  ai: AiPopoverState | null;
  settings: KeySettings;
  /** Escape was the last key: the next Tab leaves the field, so the keyboard alone can move on past it. */
  tabLeaves?: boolean;
}

export type KeyAction =
  | { kind: 'default' }
  | { kind: 'word-menu' }
  | { kind: 'list-move'; index: number }
  | { kind: 'list-accept' }
  | { kind: 'list-close' }
  | { kind: 'ai-dismiss'; passOn: boolean }
  | { kind: 'ai-accept'; index: number }
  | { kind: 'ai-move'; delta: 1 | -1 }
  | { kind: 'ai-swallow' }
  | { kind: 'ai-open' }
  | { kind: 'edit'; text: string; caret: number };

const plain = (k: KeyPress) => !k.ctrl && !k.alt && !k.meta;
const isPrintable = (k: KeyPress) => k.key.length === 1 && !k.ctrl && !k.meta;

function replaceSelection(c: KeyContext, insert: string): KeyAction {
  return { kind: 'edit', text: c.text.slice(0, c.selStart) + insert + c.text.slice(c.selEnd), caret: c.selStart + insert.length };
}

export function keyAction(k: KeyPress, c: KeyContext): KeyAction {
  if (k.key === 'ContextMenu' || (k.key === 'F10' && k.shift && !k.ctrl && !k.alt && !k.meta)) return { kind: 'word-menu' };

  if (c.list && c.list.count > 0) {
    if (k.key === 'ArrowDown' && plain(k)) return { kind: 'list-move', index: Math.min(c.list.count - 1, c.list.index + 1) };
    if (k.key === 'ArrowUp' && plain(k)) return { kind: 'list-move', index: Math.max(0, c.list.index - 1) };
    if ((k.key === 'Tab' && !k.shift && plain(k)) || (k.key === 'Enter' && c.list.mode === 'section' && plain(k) && !k.shift)) {
      return { kind: 'list-accept' };
    }
    if (k.key === 'Escape') return { kind: 'list-close' };
  }

  if (c.ai?.open) {
    const ai = c.ai;
    if (k.key === 'Escape') return { kind: 'ai-dismiss', passOn: false };
    if (/^[123]$/.test(k.key) && plain(k) && Number(k.key) <= ai.candidates) return { kind: 'ai-accept', index: Number(k.key) - 1 };
    if (k.key === 'ArrowDown' && plain(k)) return { kind: 'ai-move', delta: 1 };
    if (k.key === 'ArrowUp' && plain(k)) return { kind: 'ai-move', delta: -1 };
    if ((k.key === 'Enter' || k.key === 'Tab') && !k.shift && plain(k)) {
      return ai.highlighted === null ? { kind: 'ai-swallow' } : { kind: 'ai-accept', index: ai.highlighted };
    }
    if (isPrintable(k) || k.key === 'Backspace' || k.key === 'Delete') return { kind: 'ai-dismiss', passOn: true };
  }

  if (k.key === 'Tab' && !k.shift && plain(k)) {
    if (c.tabLeaves) return { kind: 'default' };
    if (c.selStart === c.selEnd && c.settings.inlineSuggestions && c.ai?.canStart) return { kind: 'ai-open' };
    return replaceSelection(c, c.settings.indentStyle === 'tabs' ? '\t' : ' '.repeat(c.settings.tabWidth));
  }

  if (k.key === 'Enter' && plain(k) && !k.shift && c.settings.preserveIndentOnNewLine) {
    const lineStart = c.text.lastIndexOf('\n', c.selStart - 1) + 1;
    const indent = /^[ \t]*/.exec(c.text.slice(lineStart, c.selStart))![0];
    if (indent !== '') return replaceSelection(c, `\n${indent}`);
  }

  return { kind: 'default' };
}

/** Caret keys: their release updates the caret line and dismisses the AI popover. */
export const CARET_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown']);

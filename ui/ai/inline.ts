// When the editor may ask for inline suggestions at the caret, and in which mode;
// what an accepted candidate inserts.

export type InlineMode = 'next-line' | 'complete-line';

export interface InlineRequest {
  mode: InlineMode;
  /** The line's text before the caret; absent for a blank line. */
  partialLine?: string;
}

export const MIN_LYRICS_CHARS = 8;
export const MAX_CANDIDATES = 3;
export const COOL_DOWN_MS = 1500;

const SENTENCE_END = /[.!?:]["'’”)\]]?\s*$/;

/**
 * Eligible with no selection, at least 8 non-blank characters of lyrics and the caret at the end
 * of its line; the text before the caret on that line decides the mode.
 */
export function inlineRequestAt(text: string, selectionStart: number, selectionEnd: number): InlineRequest | null {
  if (selectionStart !== selectionEnd) return null;
  if (text.replace(/\s/g, '').length < MIN_LYRICS_CHARS) return null;
  const caret = selectionStart;
  if (caret < text.length && text[caret] !== '\n') return null;
  const lineStart = text.lastIndexOf('\n', caret - 1) + 1;
  const partial = text.slice(lineStart, caret);
  if (!partial.trim()) return { mode: 'next-line' };
  if (SENTENCE_END.test(partial)) return { mode: 'next-line', partialLine: partial };
  return { mode: 'complete-line', partialLine: partial };
}

/** The answer's non-empty lines, at most three. */
export function candidatesOf(suggestions: readonly string[]): string[] {
  return suggestions.filter((s) => s.trim() !== '').slice(0, MAX_CANDIDATES);
}

/** A next line goes on a line of its own when the caret's line already holds words. */
export function acceptedText(candidate: string, mode: InlineMode, partialNonBlank: boolean): string {
  if (mode === 'complete-line') return candidate;
  return partialNonBlank ? `\n${candidate}` : candidate;
}

// Completion at the caret: section headers straight from the text, words from
// the service. Word requests are numbered and only the newest may open the
// list, so a slow answer for an earlier prefix never shows stale words.
import { wordAround } from './caret';
import { sectionSuggestions, type SectionLabels } from './sections';

export type CompletionMode = 'word' | 'section';

export interface SuggestionList {
  mode: CompletionMode;
  items: string[];
  index: number;
  /** Offsets being replaced on accept. */
  anchor: [number, number];
}

export type CompletionTarget =
  | { mode: 'section'; items: string[]; anchor: [number, number] }
  | { mode: 'word'; prefix: string; anchor: [number, number] }
  | null;

export const WORD_LIMIT = 8;
export const WORD_DELAY_MS = 300;

export function completionTarget(text: string, caret: number, labels: SectionLabels): CompletionTarget {
  const sections = sectionSuggestions(text, caret, labels);
  if (sections && sections.headers.length > 0) return { mode: 'section', items: sections.headers, anchor: [sections.start, caret] };
  const w = wordAround(text, caret);
  if (w.text.length < 2 || (caret !== w.end && caret !== w.end - 1)) return null;
  const prefix = w.text.replace(/'/g, '');
  if (prefix.length === 0) return null;
  return { mode: 'word', prefix, anchor: [w.start, w.end] };
}

/** The text and caret after choosing an entry: a header gets its own line after it. */
export function acceptSuggestion(text: string, list: Pick<SuggestionList, 'mode' | 'anchor'>, entry: string): { text: string; caret: number } {
  const insert = list.mode === 'section' ? `${entry}\n` : entry;
  const [a, b] = list.anchor;
  return { text: text.slice(0, a) + insert + text.slice(b), caret: a + insert.length };
}

export interface WordCompleterDeps {
  lookup: (prefix: string, limit: number) => Promise<string[]>;
  /** Where the caret is when an answer arrives. */
  caret: () => number;
  show: (list: SuggestionList | null) => void;
  delayMs?: number;
  onError?: (e: unknown) => void;
}

export class WordCompleter {
  private generation = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly deps: WordCompleterDeps) {}

  /** Re-evaluates completion for the word target (null: none qualifies, the list closes). */
  word(target: Extract<CompletionTarget, { mode: 'word' }> | null): void {
    const gen = ++this.generation;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    if (!target) {
      this.deps.show(null);
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.deps.lookup(target.prefix, WORD_LIMIT).then(
        (words) => {
          if (gen !== this.generation) return;
          if (this.deps.caret() !== target.anchor[1] || words.length === 0) return;
          this.deps.show({ mode: 'word', items: words.slice(0, WORD_LIMIT), index: 0, anchor: target.anchor });
        },
        (e: unknown) => {
          if (gen !== this.generation) return;
          this.deps.onError?.(e);
          this.deps.show(null);
        },
      );
    }, this.deps.delayMs ?? WORD_DELAY_MS);
  }

  /** Answers still on their way are ignored from now on (a section list took over, or the editor closed). */
  cancel(): void {
    this.generation++;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }
}

export const LIST_ITEM_HEIGHT = 26;
export const LIST_WIDTH = 160;
const LIST_CHROME = 8 + 2;
const LIST_MAX_BODY = 200;
const GAP = 4;
const EDGE = 8;

export interface ListPlacementInput {
  items: number;
  /** Caret position relative to the editor box: left, top of its line, and the line height. */
  caretLeft: number;
  caretTop: number;
  lineHeight: number;
  editorWidth: number;
  editorHeight: number;
}

/** Below the caret line when it fits, else above, else on the side with more room. */
export function listPlacement(p: ListPlacementInput): { left: number; top: number; height: number } {
  const height = Math.min(p.items * LIST_ITEM_HEIGHT, LIST_MAX_BODY) + LIST_CHROME;
  const below = p.caretTop + p.lineHeight + GAP;
  const above = p.caretTop - GAP - height;
  let top: number;
  if (below + height <= p.editorHeight) top = below;
  else if (above >= 0) top = above;
  else top = p.editorHeight - (p.caretTop + p.lineHeight) >= p.caretTop ? below : above;
  const left = Math.max(EDGE, Math.min(p.caretLeft, p.editorWidth - EDGE - LIST_WIDTH));
  return { left, top, height };
}

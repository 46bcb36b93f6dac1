// Facts about the caret and the selection that the overlay, completion, the
// word menu and the inline suggestions share.

/** The number of line feeds before the caret. */
export function caretLineOf(text: string, caret: number): number {
  let n = 0;
  for (let i = text.indexOf('\n'); i !== -1 && i < caret; i = text.indexOf('\n', i + 1)) n++;
  return n;
}

/** A selection that ends in white space ends at its last other character instead (a double-click's trailing space). */
export function trimSelectionEnd(text: string, start: number, end: number): number {
  let e = end;
  while (e > start && /\s/.test(text[e - 1]!)) e--;
  return e;
}

/** The selected text when it is one word of letters, digits or underscores, else null. */
export function selectedWordOf(text: string, start: number, end: number): string | null {
  if (end <= start) return null;
  const s = text.slice(start, end);
  return /^\w+$/.test(s) ? s : null;
}

const isWordChar = (c: string | undefined) => c !== undefined && /[A-Za-z']/.test(c);

/** The run of ASCII letters and apostrophes containing (or ending at) the offset. */
export function wordAround(text: string, offset: number): { start: number; end: number; text: string } {
  let start = offset;
  let end = offset;
  while (start > 0 && isWordChar(text[start - 1])) start--;
  while (end < text.length && isWordChar(text[end])) end++;
  return { start, end, text: text.slice(start, end) };
}

export interface CursorContext {
  before: string[];
  after: string[];
  section: string | null;
}

const SECTION_WORD = /[[(]\s*(verse|chorus|pre-chorus|bridge|outro|intro)\b[^\])]*[\])]/i;

/** The lines around the caret and the section it is in, for the inline suggestions. */
export function cursorContext(text: string, caret: number, linesBefore = 4, linesAfter = 4): CursorContext {
  const lines = text.split('\n');
  const at = caretLineOf(text, caret);
  const clean = (ls: string[]) => ls.map((l) => l.replace(/\s+$/, '')).filter((l) => l !== '');
  let section: string | null = null;
  for (let i = at; i >= 0 && section === null; i--) {
    const m = SECTION_WORD.exec(lines[i]!);
    if (m) section = m[1]!.toLowerCase();
  }
  return {
    before: clean(lines.slice(Math.max(0, at - linesBefore), at)),
    after: clean(lines.slice(at + 1, at + 1 + linesAfter)),
    section,
  };
}

// Where dictated text lands and how it joins the lyric before it: one space
// between words, none before punctuation or after an opening bracket, a
// sentence that continues after a word or comma keeps going in lower case, and
// a spoken mark that repeats the one already typed is dropped.

/** Offset into the lyrics where the next dictated text goes; -1 means the end. */
export type DictationCursor = number;

const CLOSING = new Set([',', '.', '!', '?', ';', ':', '…', ')', ']', '}', '”']);
const OPENING = new Set(['(', '[', '{', '“']);
const CONTINUES = /^[\p{L}\p{N},;:—-]$/u;

/** Lower-cases the first character: the dictated words carry on the sentence before them. */
export function lowercaseContinuation(text: string): string {
  const first = text.match(/^[\p{L}\p{N}'’]+/u)?.[0] ?? '';
  // "I" stays a capital, and so do acronyms.
  if (first === 'I' || first.startsWith("I'") || first.startsWith('I’')) return text;
  if (first.length >= 2 && /[A-Z]/.test(first) && first === first.toUpperCase()) return text;
  return text.charAt(0).toLowerCase() + text.slice(1);
}

/** The lyric before the insertion point, joined to the dictated text. */
export function joinDictatedText(before: string, insertion: string): { before: string; insertion: string } {
  let ins = insertion.replace(/^[ \t]+|[ \t]+$/g, '');
  if (ins === '') return { before, insertion: '' };
  const trailing = before.match(/[ \t]*$/)![0];
  const kept = before.slice(0, before.length - trailing.length);
  const prev = kept.slice(-1);
  if (prev !== '' && CLOSING.has(ins[0]!) && ins[0] === prev) {
    ins = ins.slice(1).replace(/^[ \t]+/, '');
    if (ins === '') return { before: kept, insertion: '' };
  }
  if (CONTINUES.test(prev)) ins = lowercaseContinuation(ins);
  const needsSpace = prev !== '' && prev !== '\n' && !OPENING.has(prev) && !CLOSING.has(ins[0]!) && ins[0] !== '\n';
  return { before: kept, insertion: needsSpace ? ` ${ins}` : ins };
}

/** Inserts dictated text in place of the selection; the caret ends just after it. */
export function insertDictatedText(lyrics: string, selectionStart: number, selectionEnd: number, text: string): { text: string; caret: number } {
  const start = Math.min(Math.max(0, selectionStart), lyrics.length);
  const end = Math.min(Math.max(start, selectionEnd), lyrics.length);
  const joined = joinDictatedText(lyrics.slice(0, start), text);
  const head = joined.before + joined.insertion;
  return { text: head + lyrics.slice(end), caret: head.length };
}

/** "scratch that": the word before the cursor goes; the space that followed it stays. Null when there is no word. */
export function scratchWord(lyrics: string, cursor: DictationCursor): { text: string; caret: number } | null {
  let end = cursor < 0 || cursor > lyrics.length ? lyrics.length : cursor;
  while (end > 0 && /\s/.test(lyrics[end - 1]!)) end--;
  let start = end;
  while (start > 0 && !/\s/.test(lyrics[start - 1]!)) start--;
  if (start === end) return null;
  return { text: lyrics.slice(0, start) + lyrics.slice(end), caret: start };
}

/** Deletes up to count characters before the cursor. */
export function backspaceAt(lyrics: string, cursor: DictationCursor, count: number): { text: string; caret: number } {
  const at = cursor < 0 || cursor > lyrics.length ? lyrics.length : cursor;
  const from = Math.max(0, at - Math.max(0, Math.floor(count)));
  return { text: lyrics.slice(0, from) + lyrics.slice(at), caret: from };
}

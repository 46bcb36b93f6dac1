// Lyric clean-up on save, as the file-behaviour settings ask.

export interface FileBehaviour {
  trimTrailingWhitespace: boolean;
  insertFinalNewline: boolean;
}

export function processLyrics(lyrics: string, opts: FileBehaviour): string {
  let text = lyrics;
  if (opts.trimTrailingWhitespace) text = text.replace(/[ \t]+$/gm, '');
  if (opts.insertFinalNewline && text !== '' && !text.endsWith('\n')) text += '\n';
  return text;
}

/**
 * Where a caret at `offset` in `text` belongs once `processLyrics` has
 * cleaned it: a save that trims other lines must not move the writer's place.
 * A caret inside trimmed white space lands at the end of what is left of its line.
 */
export function offsetAfterCleanup(text: string, offset: number, opts: FileBehaviour): number {
  if (!opts.trimTrailingWhitespace) return offset;
  let removedBefore = 0;
  let lineStart = 0;
  for (;;) {
    const nl = text.indexOf('\n', lineStart);
    const lineEnd = nl === -1 ? text.length : nl;
    const cut = lineStart + text.slice(lineStart, lineEnd).replace(/[ \t]+$/, '').length;
    if (offset <= lineEnd) return Math.min(offset, cut) - removedBefore;
    removedBefore += lineEnd - cut;
    if (nl === -1) return offset - removedBefore;
    lineStart = nl + 1;
  }
}

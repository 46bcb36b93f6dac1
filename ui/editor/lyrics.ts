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

// Where imported text lands in the lyrics.
import type { ImportMode } from './ImportTextDialog';

/** `replace` takes the text as it is; `append` puts it after the lyrics with one empty line between. */
export function mergeImportedText(lyrics: string, text: string, mode: ImportMode): string {
  if (mode === 'replace' || lyrics === '') return text;
  return `${lyrics}${lyrics.endsWith('\n') ? '\n' : '\n\n'}${text}`;
}

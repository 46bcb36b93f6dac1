// Turns the recogniser's raw text into what may be written into lyrics: its
// annotations for non-speech sounds go, whitespace is made tidy, and a result
// with nothing readable in it (stray punctuation from noise) becomes "".

const NON_SPEECH = /\[BLANK_AUDIO\]|\[(?:music|applause|laughter|silence|noise)\]|\((?:music|applause|laughter|silence|noise)\)/gi;
// Letters and digits of any script count; punctuation alone is noise.
const READABLE = /[A-Za-z0-9]|[^\x00-\x7F]/;

export function cleanTranscript(raw: string): string {
  const text = raw
    .replace(NON_SPEECH, ' ')
    .replace(/[^\S\n]+/g, ' ')
    .replace(/ *\n */g, '\n')
    .replace(/\n{3,}/g, '\n\n')
    .replace(/^ +| +$/g, '');
  if (READABLE.test(text) || /^\n+$/.test(text)) return text;
  return '';
}

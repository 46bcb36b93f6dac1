// The text that primes the recogniser. Whisper tends to repeat its prompt back
// when it hears little or nothing, so the same text is the reference for
// recognising such an echo and dropping it.

export const DICTATION_PROMPT = "Okay, here's the next part. It starts soft, then it lifts — can you hear it? Let's go.";

function normalise(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s]/gu, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

const PROMPT_WORDS = normalise(DICTATION_PROMPT);
// Three words or fewer ("okay here s") are too common in real lyrics to drop.
const MIN_ECHO_WORDS = 4;

/** True when the transcript is the prompt's opening, word for word, at least four words long. */
export function isPromptEcho(text: string): boolean {
  const n = normalise(text);
  if (n === '' || n.split(' ').length < MIN_ECHO_WORDS) return false;
  return PROMPT_WORDS.startsWith(n) && (PROMPT_WORDS.length === n.length || PROMPT_WORDS[n.length] === ' ');
}

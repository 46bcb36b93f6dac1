// Counts the status line, the save handler's word deltas, project totals and
// exports all agree on. Syllables are estimated by spelling alone: they must
// be instant on every keystroke and work without the service.

export interface LyricStatistics {
  words: number;
  characters: number;
  lines: number;
  syllables: number;
  readingTimeSeconds: number;
}

const WORDS_PER_MINUTE = 150;
const VOWELS = 'aeiouy';

export function syllables(word: string): number {
  const w = word.toLowerCase().replace(/[^a-z]/g, '');
  if (w.length === 0) return 0;
  if (w.length <= 2) return 1;
  let count = 0;
  let prevVowel = false;
  for (const ch of w) {
    const vowel = VOWELS.includes(ch);
    if (vowel && !prevVowel) count++;
    prevVowel = vowel;
  }
  if (w.endsWith('e') && count > 1) count--;
  // "table", "little": the silent-e rule above took away a syllable the "-le" still sounds.
  if (w.endsWith('le') && w.length > 2 && !VOWELS.includes(w[w.length - 3]!)) count++;
  return Math.max(1, count);
}

// Words and syllables of each line of the last text counted. The editor counts
// the whole lyric on every change, and a change touches a line or two: the
// rest are looked up rather than split and spelled out again, which after a
// paste of thousands of lines is most of the work. Only the latest text's lines
// are kept, so the table never outgrows the lyric.
let counted = new Map<string, readonly [words: number, syllables: number]>();

function countLine(line: string): readonly [number, number] {
  let words = 0;
  let syl = 0;
  for (const m of line.matchAll(/\S+/g)) {
    words++;
    syl += syllables(m[0]);
  }
  return [words, syl];
}

/** Syllables of every word in a piece of text (a line, or the whole lyric). */
export function textSyllables(text: string): number {
  const known = counted.get(text);
  if (known) return known[1];
  let total = 0;
  for (const m of text.matchAll(/\S+/g)) total += syllables(m[0]);
  return total;
}

export function statistics(text: string): LyricStatistics {
  let words = 0;
  let syl = 0;
  let lines = 0;
  if (text !== '') {
    const next = new Map<string, readonly [number, number]>();
    // A word never spans a line break, so the text's counts are its lines' counts summed.
    for (let from = 0; ; ) {
      const nl = text.indexOf('\n', from);
      const line = nl === -1 ? text.slice(from) : text.slice(from, nl);
      let c = next.get(line) ?? counted.get(line);
      if (!c) c = countLine(line);
      next.set(line, c);
      words += c[0];
      syl += c[1];
      lines++;
      if (nl === -1) break;
      from = nl + 1;
    }
    counted = next;
  }
  return {
    words,
    characters: text.length,
    lines,
    syllables: syl,
    readingTimeSeconds: words === 0 ? 0 : Math.round((words / WORDS_PER_MINUTE) * 60),
  };
}

/** Whole minutes for "{minutes} min read": rounded up, so a lyric never claims to take no time unless it is empty. */
export function readingMinutes(readingTimeSeconds: number): number {
  return Math.ceil(readingTimeSeconds / 60);
}

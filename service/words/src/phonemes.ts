// ARPAbet helpers shared by the dictionary, the letter-to-sound rules and the rhyme indexes.
// A pronunciation is an array of phonemes; vowels carry a stress digit ("AY1").

export type Phones = readonly string[];

// Every ARPAbet vowel (AA AE AH AO AW AY EH ER EY IH IY OW OY UH UW) and no consonant starts
// with a vowel letter, which keeps this test cheap in the search loops.
export const isVowel = (p: string): boolean => {
  const c = p.charCodeAt(0);
  return c === 65 || c === 69 || c === 73 || c === 79 || c === 85;
};
export const base = (p: string): string => {
  const c = p.charCodeAt(p.length - 1);
  return c >= 48 && c <= 57 ? p.slice(0, -1) : p;
};
export const stressOf = (p: string): number => {
  const d = p.charCodeAt(p.length - 1) - 48;
  return d >= 0 && d <= 2 ? d : -1;
};

export const syllableCount = (ph: Phones): number => ph.reduce((n, p) => n + (isVowel(p) ? 1 : 0), 0);

/** "1-0-2": the syllables' stress digits in order. */
export const stressPattern = (ph: Phones): string =>
  ph.filter(isVowel).map((p) => String(Math.max(0, stressOf(p)))).join("-");

/** Index of the vowel that carries the rhyme: the last primary stress, else the last secondary, else the last vowel. */
export function rhymeVowelIndex(ph: Phones): number {
  let last = -1, secondary = -1;
  for (let i = 0; i < ph.length; i++) {
    const p = ph[i]!;
    if (!isVowel(p)) continue;
    const s = stressOf(p);
    if (s === 1) last = i;
    else if (s === 2) secondary = i;
  }
  if (last >= 0) return last;
  if (secondary >= 0) return secondary;
  for (let i = ph.length - 1; i >= 0; i--) if (isVowel(ph[i]!)) return i;
  return -1;
}

/** Perfect-rhyme key: from the rhyming vowel to the end, stress marks dropped. */
export function rhymeKey(ph: Phones): string | null {
  const i = rhymeVowelIndex(ph);
  return i < 0 ? null : ph.slice(i).map(base).join(" ");
}

/** Start index of each syllable's vowel. */
export const vowelPositions = (ph: Phones): number[] => {
  const out: number[] = [];
  ph.forEach((p, i) => { if (isVowel(p)) out.push(i); });
  return out;
};

/** Phonemes of the last n syllables, starting at the vowel of the first of them. */
export function tailFromSyllable(ph: Phones, n: number): Phones {
  const v = vowelPositions(ph);
  if (v.length === 0) return [];
  const start = v[Math.max(0, v.length - n)]!;
  return ph.slice(start);
}

// Consonants that songwriters hear as interchangeable at a line end ("family rhymes").
const FAMILY: Record<string, string> = {
  P: "stop", B: "stop", T: "stop", D: "stop", K: "stop", G: "stop",
  F: "fric", V: "fric", TH: "fric", DH: "fric", S: "fric", Z: "fric", SH: "fric", ZH: "fric", CH: "fric", JH: "fric",
  M: "nasal", N: "nasal", NG: "nasal",
  L: "liquid", R: "liquid",
};
export const consonantFamily = (p: string): string => FAMILY[p] ?? p;

/** Readable rhyme key for clients ("AY T" → "ay-t"). */
export const displayKey = (key: string): string => key.toLowerCase().replace(/ /g, "-");

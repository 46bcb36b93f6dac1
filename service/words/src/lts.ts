// Letter-to-sound rules for words the dictionary lacks (made-up words, new slang, typos).
// They only have to be good enough for syllable counts, stress and a rhyme tail; the
// lexicon refines the tail by analogy with dictionary words that share the spelling.
import { isVowel, stressOf, type Phones } from "./phonemes.js";

const V = "aeiouy";
const isV = (c: string | undefined) => c !== undefined && V.includes(c);
const isC = (c: string | undefined) => c !== undefined && /[a-z]/.test(c) && !V.includes(c);

interface Rule { g: string; p: string; when?: (w: string, i: number) => boolean }

const atEnd = (len: number) => (w: string, i: number) => i + len === w.length;
const followedByFrontVowel = (len: number) => (w: string, i: number) => "eiy".includes(w[i + len] ?? "");

// Longest grapheme first; the first rule whose condition holds wins.
const CONSONANT_RULES: Rule[] = [
  { g: "tch", p: "CH" },
  { g: "sch", p: "S K" },
  { g: "ch", p: "CH" }, { g: "sh", p: "SH" }, { g: "ph", p: "F" }, { g: "th", p: "TH" },
  { g: "wh", p: "W" }, { g: "ck", p: "K" }, { g: "ng", p: "NG" }, { g: "qu", p: "K W" },
  { g: "gh", p: "G", when: (_w, i) => i === 0 }, { g: "gh", p: "" },
  { g: "kn", p: "N", when: (_w, i) => i === 0 }, { g: "wr", p: "R", when: (_w, i) => i === 0 },
  { g: "gn", p: "N", when: (w, i) => i === 0 || i + 2 === w.length },
  { g: "mb", p: "M", when: atEnd(2) },
  { g: "nk", p: "NG K" },
  { g: "dg", p: "JH" },
  { g: "c", p: "S", when: followedByFrontVowel(1) }, { g: "c", p: "K" },
  { g: "g", p: "JH", when: (w, i) => followedByFrontVowel(1)(w, i) && i + 2 === w.length }, { g: "g", p: "G" },
  { g: "x", p: "Z", when: (_w, i) => i === 0 }, { g: "x", p: "K S" },
  { g: "s", p: "Z", when: (w, i) => i === w.length - 1 && i > 0 && !"sfkpt".includes(w[i - 1]!) },
  { g: "s", p: "Z", when: (w, i) => isV(w[i - 1]) && isV(w[i + 1]) && w[i + 1] !== "y" },
  { g: "s", p: "S" },
  // A final h after a vowel only lengthens it: "bruh", "yeah", "nah".
  { g: "h", p: "", when: (w, i) => i === w.length - 1 && isV(w[i - 1]) },
  { g: "b", p: "B" }, { g: "d", p: "D" }, { g: "f", p: "F" }, { g: "h", p: "HH" }, { g: "j", p: "JH" },
  { g: "k", p: "K" }, { g: "l", p: "L" }, { g: "m", p: "M" }, { g: "n", p: "N" }, { g: "p", p: "P" },
  { g: "q", p: "K" }, { g: "r", p: "R" }, { g: "t", p: "T" }, { g: "v", p: "V" }, { g: "w", p: "W" },
  { g: "z", p: "Z" },
];

// Vowel spellings; "*" marks the vowel that may take stress. Checked before single vowels.
const VOWEL_RULES: Rule[] = [
  { g: "eigh", p: "EY*" }, { g: "augh", p: "AO*" }, { g: "ough", p: "AO*" }, { g: "igh", p: "AY*" },
  { g: "tion", p: "SH AH N" }, { g: "sion", p: "ZH AH N" }, { g: "cian", p: "SH AH N" },
  { g: "cious", p: "SH AH S" }, { g: "tious", p: "SH AH S" }, { g: "ture", p: "CH ER" },
  { g: "ous", p: "AH S", when: atEnd(3) },
  { g: "eer", p: "IH* R" }, { g: "ear", p: "IH* R" }, { g: "air", p: "EH* R" }, { g: "are", p: "EH* R", when: atEnd(3) },
  { g: "ire", p: "AY* ER", when: atEnd(3) }, { g: "ore", p: "AO* R", when: atEnd(3) }, { g: "ure", p: "Y UH* R", when: atEnd(3) },
  { g: "oor", p: "AO* R" }, { g: "our", p: "AW* ER" },
  { g: "ar", p: "AA* R", when: (w, i) => !isV(w[i + 2]) }, { g: "or", p: "AO* R", when: (w, i) => !isV(w[i + 2]) },
  { g: "er", p: "ER*", when: (w, i) => !isV(w[i + 2]) }, { g: "ir", p: "ER*", when: (w, i) => !isV(w[i + 2]) },
  { g: "ur", p: "ER*", when: (w, i) => !isV(w[i + 2]) },
  { g: "ai", p: "EY*" }, { g: "ay", p: "EY*" }, { g: "ee", p: "IY*" }, { g: "ea", p: "IY*" },
  { g: "ie", p: "AY*", when: atEnd(2) }, { g: "ie", p: "IY*" }, { g: "ei", p: "EY*" }, { g: "ey", p: "IY", when: atEnd(2) },
  { g: "ey", p: "EY*" }, { g: "oa", p: "OW*" }, { g: "oo", p: "UW*" }, { g: "ou", p: "AW*" },
  { g: "ow", p: "OW*", when: atEnd(2) }, { g: "ow", p: "AW*" }, { g: "oi", p: "OY*" }, { g: "oy", p: "OY*" },
  { g: "au", p: "AO*" }, { g: "aw", p: "AO*" }, { g: "ew", p: "UW*" }, { g: "ue", p: "UW*" }, { g: "ui", p: "UW*" },
  { g: "ia", p: "IY* AH" }, { g: "io", p: "IY* OW" }, { g: "eo", p: "IY* OW" },
];

const SHORT: Record<string, string> = { a: "AE", e: "EH", i: "IH", o: "AA", u: "AH", y: "IH" };
const LONG: Record<string, string> = { a: "EY", e: "IY", i: "AY", o: "OW", u: "UW", y: "AY" };

// Unstressed prefixes push the stress one syllable to the right ("rebel" aside).
const PREFIXES = ["be", "de", "re", "con", "com", "dis", "ex", "in", "un", "pre", "pro", "mis", "a", "per", "sub", "ob", "em", "en", "im"];
// Suffixes that draw stress onto themselves or onto the syllable before them.
const STRESS_ON_SUFFIX = ["ee", "eer", "oon", "ique", "ese", "ette", "esque", "ade"];
const STRESS_BEFORE = ["tion", "sion", "cian", "ic", "ical", "ity", "ial", "ian", "ious", "cious", "tious", "ify"];

function magicE(w: string, i: number): boolean {
  // vowel + one consonant + final e (or + "es"/"ed" after that) lengthens the vowel: "time", "timed".
  const c = w[i + 1], e = w[i + 2];
  if (!isC(c) || c === "x" || c === "w") return false;
  if (e !== "e") return false;
  const rest = w.slice(i + 3);
  return rest === "" || rest === "s" || rest === "d" || rest === "ly" || rest === "ful" || rest === "ness" || rest === "less" || rest === "ment";
}

// vowel: index in ph of the vowel that may take stress; -2 when the piece's vowels stay
// unstressed ("-ing", "-le"); -1 for consonants.
interface Piece { ph: string[]; vowel: number }

/** Rough pronunciation with stress for any lower-case a–z word. */
export function letterToSound(word: string): Phones {
  const w = word.toLowerCase().replace(/[^a-z]/g, "");
  if (!w) return [];
  const pieces: Piece[] = [];
  const hasVowel = () => pieces.some((p) => p.vowel !== -1);
  let i = 0;
  while (i < w.length) {
    const ch = w[i]!;
    const rest = w.slice(i);
    // Word endings handled as units.
    if (i > 0 && rest === "e" && hasVowel()) { i++; continue; }
    if (rest === "le" && isC(w[i - 1])) { pieces.push({ ph: ["AH", "L"], vowel: -2 }); i += 2; continue; }
    if (rest === "ed" && i > 1 && hasVowel()) {
      const prev = w[i - 1]!;
      if (prev === "t" || prev === "d") pieces.push({ ph: ["IH", "D"], vowel: -2 });
      else pieces.push({ ph: ["sfkpx".includes(prev) || w.endsWith("ched") || w.endsWith("shed") ? "T" : "D"], vowel: -1 });
      break;
    }
    if (rest === "es" && i > 1 && hasVowel()) {
      const prev2 = w.slice(i - 2, i);
      if ("sxz".includes(w[i - 1]!) || prev2 === "ch" || prev2 === "sh" || w[i - 1] === "g" || w[i - 1] === "c") pieces.push({ ph: ["IH", "Z"], vowel: -2 });
      else pieces.push({ ph: ["Z"], vowel: -1 });
      break;
    }
    if (rest === "ing" && i > 0) { pieces.push({ ph: ["IH", "NG"], vowel: -2 }); break; }
    if (rest === "y" && i > 0) {
      pieces.push(hasVowel() ? { ph: ["IY"], vowel: -2 } : { ph: ["AY"], vowel: 0 });
      break;
    }
    if (ch === "y" && i === 0 && isV(w[1])) { pieces.push({ ph: ["Y"], vowel: -1 }); i++; continue; }
    if (ch === "y" && isV(w[i + 1]) && i > 0) { pieces.push({ ph: ["Y"], vowel: -1 }); i++; continue; }

    let matched = false;
    if (isV(ch) || "tcs".includes(ch)) {
      for (const r of VOWEL_RULES) {
        if (rest.startsWith(r.g) && (!r.when || r.when(w, i))) {
          const ph = r.p.split(" ");
          const star = ph.findIndex((p) => p.endsWith("*"));
          pieces.push({ ph: ph.map((p) => p.replace("*", "")), vowel: star >= 0 ? star : -2 });
          i += r.g.length;
          matched = true;
          break;
        }
      }
    }
    if (matched) continue;
    if (isV(ch)) {
      if (ch === "e" && i === w.length - 1) {
        // Only reached in words with no earlier vowel: "be", "he", "the".
        pieces.push({ ph: ["IY"], vowel: 0 }); i++; continue;
      }
      // Final single vowels are long only in one-syllable words ("go", "hi"; not "pizza").
      const long = magicE(w, i) || (i === w.length - 1 && !hasVowel());
      pieces.push({ ph: [(long ? LONG : SHORT)[ch]!], vowel: 0 });
      i++;
      continue;
    }
    // Double consonants sound once.
    if (i > 0 && w[i - 1] === ch && isC(ch) && ch !== "c") { i++; continue; }
    for (const r of CONSONANT_RULES) {
      if (rest.startsWith(r.g) && (!r.when || r.when(w, i))) {
        if (r.p) pieces.push({ ph: r.p.split(" "), vowel: -1 });
        i += r.g.length;
        matched = true;
        break;
      }
    }
    if (!matched) i++;
  }

  // Collect vowels; stressable ones first get candidates for stress.
  const out: string[] = [];
  const stressable: number[] = [];
  const reduced = new Set<number>();
  for (const p of pieces) {
    p.ph.forEach((ph, k) => {
      if (isVowel(ph)) {
        const idx = out.length;
        if (p.vowel === k) stressable.push(idx);
        else reduced.add(idx);
      }
      out.push(ph);
    });
  }
  const vowelIdx = out.map((p, k) => (isVowel(p) ? k : -1)).filter((k) => k >= 0);
  if (vowelIdx.length === 0) return out;
  const stressAt = chooseStress(w, vowelIdx, stressable);
  return out.map((p, k) => {
    if (!isVowel(p)) return p;
    if (k === stressAt) return p + "1";
    if (reduced.has(k) || vowelIdx.length > 1) {
      // Unstressed short vowels reduce to schwa, as they do in running speech.
      const keep = ["IY", "OW", "ER", "AY", "EY", "AW", "OY", "UW"].includes(p);
      return keep ? p + "0" : (p === "IH" ? "IH0" : "AH0");
    }
    return p + "0";
  });
}

function chooseStress(w: string, vowelIdx: number[], stressable: number[]): number {
  const n = vowelIdx.length;
  if (n === 1) return vowelIdx[0]!;
  for (const s of STRESS_ON_SUFFIX) if (w.endsWith(s)) return vowelIdx[n - 1]!;
  for (const s of STRESS_BEFORE) if (w.endsWith(s) && n >= 2) return vowelIdx[Math.max(0, n - 2 - (s === "ical" ? 1 : s === "ity" ? 1 : 0))]!;
  const firstCandidate = stressable.length ? stressable[0]! : vowelIdx[0]!;
  const pre = PREFIXES.find((p) => w.startsWith(p) && w.length > p.length + 3);
  if (pre && n >= 2 && vowelIdx[0] === firstCandidate) {
    const second = stressable.find((k) => k > vowelIdx[0]!) ?? vowelIdx[1]!;
    return second;
  }
  return firstCandidate;
}

/** Stress digits present in a pronunciation (for sanity checks in tests). */
export const hasPrimary = (ph: Phones) => ph.some((p) => stressOf(p) === 1);

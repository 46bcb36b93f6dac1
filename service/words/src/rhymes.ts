// Rhyme search over the vocabulary: perfect, near (family and consonance), assonance,
// sounds-like and multi-syllable matches, line-end grouping and stress patterns.
import { phrasePronunciation, type Entry, type InMemoryLexicon, type Lexicon, type PronSource } from "./lexicon.js";
import { FIELD, ITEM, type Table, type TableLine } from "./table.js";
import {
  base, consonantFamily, isVowel, rhymeKey, rhymeVowelIndex, stressOf, stressPattern,
  syllableCount, vowelPositions, type Phones,
} from "./phonemes.js";

export type RhymeType = "perfect" | "near" | "assonance" | "sounds-like";
export interface RhymeResult {
  word: string;
  rhymeType: RhymeType;
  syllables: number;
  confidence: number;
  frequency: number;
  isCommon: boolean;
  partOfSpeech?: "n" | "v" | "adj" | "adv";
  definition?: string;
  matchedSyllables?: number;
}

export interface Suggestions { perfect: RhymeResult[]; near: RhymeResult[]; assonance: RhymeResult[]; source: PronSource }

export interface MultiSyllableAnswer {
  results: RhymeResult[];
  syllables: number;
  querySyllableCount: number;
  queryPhonemes: string[];
}

export interface LineEndGroup { suffixKey: string; color: string; words: string[] }

// Distinct, readable on light and dark themes, in the order groups are met.
const GROUP_COLOURS = ["#e6194b", "#3cb44b", "#4363d8", "#f58231", "#911eb4", "#42d4f4", "#f032e6", "#bfef45", "#469990", "#9a6324", "#800000", "#808000"];

const POS_OUT = { n: "n", v: "v", a: "adj", r: "adv" } as const;

/** One pronunciation of an offered word or phrase, with what the searches compare. */
export interface Indexed {
  readonly word: string;
  readonly count: number;
  readonly ph: Phones;
  /** phonemes in `ph` */
  readonly size: number;
  readonly codes: Uint8Array;
  readonly syl: number;
  readonly tail: string[];
  readonly tailKey: string;
  readonly vowels: string;
  readonly commonness: number;
}

/** The four lists the searches walk, each in the order the words were indexed. */
export interface RhymeLists {
  /** by the vowels from the rhyming vowel on */
  byVowels(key: string): readonly Indexed[];
  /** by the length and the consonants of that tail */
  byConsonants(key: string): readonly Indexed[];
  /** by the last two syllables' vowels and the final coda */
  byEnding2(key: string): readonly Indexed[];
  /** by syllable count and first phoneme, for sounds-like */
  bySize(key: string): readonly Indexed[];
}

export interface RhymeIndex {
  suggestions(word: string, limit: number, opts?: { useDictionary?: boolean }): Suggestions | null;
  soundsLike(word: string, limit: number, opts?: { useDictionary?: boolean }): RhymeResult[];
  multiSyllable(query: string, depth: "auto" | number, limit: number, opts?: { useDictionary?: boolean }): MultiSyllableAnswer;
  lineEndGroups(words: string[]): Record<string, LineEndGroup>;
  stressPatterns(words: string[]): Record<string, string>;
  syllables(word: string): number;
  /** Pronunciation of a word or phrase (phrases word by word, one main stress). */
  phrasePhones(text: string, opts?: { useDictionary?: boolean }): string[] | null;
}

/** The tail from the rhyming vowel, as bare phonemes. */
const tailOf = (ph: Phones): string[] => {
  const i = rhymeVowelIndex(ph);
  return i < 0 ? [] : ph.slice(i).map(base);
};
const vowelsOf = (tail: string[]) => tail.filter((p) => isVowel(p)).join(" ");

/** Everything the searches derive from one pronunciation, worked out the same way wherever the lists come from. */
function indexed(word: string, count: number, ph: Phones): Indexed {
  const tail = tailOf(ph);
  return { word, count, ph, size: ph.length, codes: phoneCodes(ph.map(base)), syl: syllableCount(ph), tail, tailKey: tail.join(" "), vowels: vowelsOf(tail), commonness: 0.1 * Math.log10(1 + count) };
}

/** The lists as maps, built from the offered words and phrases in the order given. */
export function buildRhymeLists(entries: Iterable<Entry>): RhymeLists & { maps: Record<"V" | "C" | "E" | "S", Map<string, Indexed[]>> } {
  // Every pronunciation variant is indexed; a word is reported once, with its first variant.
  const byVowels = new Map<string, Indexed[]>();
  const byConsonants = new Map<string, Indexed[]>();
  const byEnding2 = new Map<string, Indexed[]>();
  const bySize = new Map<string, Indexed[]>();
  const push = (m: Map<string, Indexed[]>, k: string, v: Indexed) => { const l = m.get(k); if (l) l.push(v); else m.set(k, [v]); };
  for (const entry of entries) {
    // Variants without a primary stress are weak-form readings ("has" as "uhz"): they rhyme with nothing.
    for (const ph of entry.phones.filter((p, k) => k === 0 || p.some((x) => stressOf(x) === 1))) {
      const item = indexed(entry.word, entry.count, ph);
      if (!item.tail.length) continue;
      push(byVowels, item.vowels, item);
      const cons = item.tail.filter((p) => !isVowel(p)).join(" ");
      if (cons) push(byConsonants, `${item.tail.length}|${cons}`, item);
      // Multi-syllable matches report the syllables of the word's usual reading, so only it is indexed.
      const e2 = ph === entry.phones[0] ? endingKey(ph, 2) : null;
      if (e2) push(byEnding2, e2, item);
      push(bySize, `${syllableCount(ph)}|${base(ph[0]!)}`, item);
    }
  }
  const none: Indexed[] = [];
  return {
    byVowels: (k) => byVowels.get(k) ?? none,
    byConsonants: (k) => byConsonants.get(k) ?? none,
    byEnding2: (k) => byEnding2.get(k) ?? none,
    bySize: (k) => bySize.get(k) ?? none,
    maps: { V: byVowels, C: byConsonants, E: byEnding2, S: bySize },
  };
}

// ---- the lists' part of the install-time table: one line per key, its items in order, each
// item the word, its count and the pronunciation indexed.

export function rhymeLines(lists: ReturnType<typeof buildRhymeLists>): TableLine[] {
  const lines: TableLine[] = [];
  for (const [section, map] of Object.entries(lists.maps)) {
    for (const [key, items] of map) lines.push({ section, key, value: items.map((it) => `${it.word}${FIELD}${it.count}${FIELD}${it.ph.join(" ")}`).join(ITEM) });
  }
  return lines;
}

/**
 * An item read from the table. Each search reads a few of its fields (sounds-like the size and
 * phoneme codes, rhymes the tail), so each is worked out when first read, the same way
 * `indexed` works it out.
 */
class TableItem implements Indexed {
  private _ph: Phones | undefined = undefined;
  private _codes: Uint8Array | undefined = undefined;
  private _tail: string[] | undefined = undefined;
  private _tailKey: string | undefined = undefined;
  private _vowels: string | undefined = undefined;
  private _size = -1;
  private _syl = -1;
  constructor(readonly word: string, readonly count: number, private readonly text: string) {}
  get ph(): Phones { return (this._ph ??= this.text.split(" ")); }
  /** Phonemes and syllables, counted in the text: most candidates are turned away on these alone. */
  private countPhones(): void {
    const t = this.text;
    let size = 0, syl = 0;
    for (let i = 0; i < t.length; i = t.indexOf(" ", i) + 1 || t.length) {
      size++;
      if (isVowel(t[i]!)) syl++;
    }
    this._size = size;
    this._syl = syl;
  }
  get size(): number { if (this._size < 0) this.countPhones(); return this._size; }
  get codes(): Uint8Array { return (this._codes ??= textCodes(this.text, this.size)); }
  get syl(): number { if (this._syl < 0) this.countPhones(); return this._syl; }
  get tail(): string[] { return (this._tail ??= tailOf(this.ph)); }
  get tailKey(): string { return (this._tailKey ??= this.tail.join(" ")); }
  get vowels(): string { return (this._vowels ??= vowelsOf(this.tail)); }
  get commonness(): number { return 0.1 * Math.log10(1 + this.count); }
}

/** The number written in `text` from `start` to `end`. */
function digits(text: string, start: number, end: number): number {
  let n = 0;
  for (let i = start; i < end; i++) {
    const d = text.charCodeAt(i) - 48;
    if (d < 0 || d > 9) return Number(text.slice(start, end));
    n = n * 10 + d;
  }
  return n;
}

/** Decoded items kept for the keys asked for most recently, at most this many items in all. */
const DECODED_ITEMS = 40_000;

/**
 * The lists read from the table. Reading a key's line into items, and the fields the searches
 * then work out, cost more than the searches, and lookups keep asking for the same few hundred
 * keys (the common vowels), so the most recently used lists are kept, up to a bound that holds
 * memory to a fraction of the whole.
 */
export function tableRhymeLists(table: Table, keep = DECODED_ITEMS): RhymeLists {
  const none: Indexed[] = [];
  const decoded = new Map<string, Indexed[]>();
  let held = 0;
  const list = (section: string) => (key: string): readonly Indexed[] => {
    const id = `${section}\t${key}`;
    let items = decoded.get(id);
    if (items) {
      // Most recently used last: a Map iterates in insertion order.
      decoded.delete(id);
      decoded.set(id, items);
      return items;
    }
    const v = table.find(section, key);
    if (v === null) return none;
    // Read in place in the line (no string per item): big lists are read again after they were dropped.
    items = [];
    for (let i = 0; i < v.length;) {
      let end = v.indexOf(ITEM, i);
      if (end < 0) end = v.length;
      const a = v.indexOf(FIELD, i), b = v.indexOf(FIELD, a + 1);
      items.push(new TableItem(v.slice(i, a), digits(v, a + 1, b), v.slice(b + 1, end)));
      i = end + 1;
    }
    decoded.set(id, items);
    held += items.length;
    for (const [oldest, old] of decoded) {
      if (held <= keep || oldest === id) break;
      decoded.delete(oldest);
      held -= old.length;
    }
    return items;
  };
  return { byVowels: list("V"), byConsonants: list("C"), byEnding2: list("E"), bySize: list("S") };
}

export function buildRhymeIndex(lex: InMemoryLexicon): RhymeIndex {
  return rhymeSearch(lex, buildRhymeLists([...lex.entries.values(), ...lex.phrases]));
}

export function rhymeSearch(lex: Lexicon, lists: RhymeLists): RhymeIndex {
  const result = (ref: Ref, rhymeType: RhymeType, confidence: number, matched?: number): RhymeResult => {
    const row = lex.row(ref.word)!;
    const r: RhymeResult = {
      word: ref.word, rhymeType, syllables: row.syllables,
      confidence: Math.round(confidence * 100) / 100, frequency: row.frequency, isCommon: row.isCommon,
    };
    const d = row.sense;
    if (d) { r.partOfSpeech = POS_OUT[d.pos]; r.definition = d.definition; }
    if (matched !== undefined) r.matchedSyllables = matched;
    return r;
  };

  const rank = <T extends { score: number; entry: Ref }>(list: T[]) => list.sort(byScoreThenCount);

  function suggestions(word: string, limit: number, opts: { useDictionary?: boolean } = {}): Suggestions | null {
    const q = normalise(word);
    const pron = lex.pronounce(q, opts);
    if (!pron) return null;
    const qTail = tailOf(pron.phones);
    if (!qTail.length) return { perfect: [], near: [], assonance: [], source: pron.source };
    const qKey = qTail.join(" ");
    const seen = new Set<string>([q]);
    const repeats = repeatsLastWord(q);
    const perfect: { entry: Ref; score: number }[] = [];
    const near: Scored[] = [];
    const assonance: Scored[] = [];
    const homophone = pron.phones.map(base).join(" ");
    const simByTail = new Map<string, number>();
    for (const it of lists.byVowels(vowelsOf(qTail))) {
      if (seen.has(it.word) || repeats(it.word)) continue;
      const key = it.tailKey;
      if (key === qKey) {
        // A rhyme that repeats the whole sound ("right"/"write") is weaker than a new onset.
        const same = it.ph.map(base).join(" ") === homophone;
        perfect.push({ entry: it, score: same ? 0.7 : 1 });
        seen.add(it.word);
        continue;
      }
      let sim = simByTail.get(key);
      if (sim === undefined) simByTail.set(key, (sim = codaSimilarity(qTail, it.tail)));
      if (sim >= NEAR_CODA) { const score = 0.5 + 0.4 * sim; near.push({ entry: it, score, key: score + it.commonness }); }
      else { const score = 0.4 + 0.2 * sim; assonance.push({ entry: it, score, key: score + it.commonness }); }
      seen.add(it.word);
    }
    // Consonance: the same consonants after a neighbouring vowel ("lost"/"cost", "shadow"/"meadow").
    const qCons = qTail.filter((p) => !isVowel(p)).join(" ");
    if (qCons) {
      for (const it of lists.byConsonants(`${qTail.length}|${qCons}`)) {
        if (seen.has(it.word) || repeats(it.word) || !neighbourVowels(qTail, it.tail)) continue;
        near.push({ entry: it, score: 0.75, key: 0.75 + it.commonness });
        seen.add(it.word);
      }
    }
    const take = (l: { entry: Ref; score: number }[], type: RhymeType) => topK(l, limit, byScoreThenCount).map((x) => result(x.entry, type, x.score));
    // Slant rhymes are many and loosely ordered by closeness: a common word that is a little
    // less close beats a rare one or a phrase.
    const blend = (l: Scored[], type: RhymeType) => topK(l, limit, byKey).map((x) => result(x.entry, type, x.score));
    return { perfect: take(perfect, "perfect"), near: blend(near, "near"), assonance: blend(assonance, "assonance"), source: pron.source };
  }

  function soundsLike(word: string, limit: number, opts: { useDictionary?: boolean } = {}): RhymeResult[] {
    const q = normalise(word);
    const pron = phrasePhones(q, opts);
    if (!pron) return [];
    const qb = pron.map(base);
    const qc = phoneCodes(qb);
    const n = syllableCount(pron);
    const out: { entry: Ref; score: number }[] = [];
    const seen = new Set<string>([q]);
    const repeats = repeatsLastWord(q);
    const maxDist = Math.max(1, Math.ceil(qb.length * 0.34));
    const consider = (it: Indexed) => {
      // Cheapest tests first: most candidates differ too much in length or in sound.
      if (Math.abs(it.size - qc.length) > maxDist) return;
      const d = codeDistance(qc, it.codes, maxDist);
      if (d > maxDist || seen.has(it.word) || repeats(it.word)) return;
      seen.add(it.word);
      out.push({ entry: it, score: Math.max(0.05, 1 - d / Math.max(qb.length, it.size)) });
    };
    const first = base(pron[0]!);
    for (const k of [n, n - 1, n + 1]) {
      for (const it of lists.bySize(`${k}|${first}`)) consider(it);
    }
    // Words that keep the ending but change the onset sound alike too ("cat"/"hat").
    for (const it of lists.byVowels(vowelsOf(tailOf(pron)))) if (it.syl === n) consider(it);
    return topK(out, limit, byScoreThenCount).map((x) => result(x.entry, "sounds-like", x.score));
  }

  function phrasePhones(q: string, opts: { useDictionary?: boolean } = {}): string[] | null {
    const parts = q.split(/\s+/).filter(Boolean);
    const out: string[] = [];
    for (const p of parts) {
      const pr = lex.pronounce(p, opts);
      if (pr) out.push(...pr.phones);
    }
    if (!out.length) return null;
    return parts.length > 1 ? [...phrasePronunciation([out])] : out;
  }

  function multiSyllable(query: string, depth: "auto" | number, limit: number, opts: { useDictionary?: boolean } = {}): MultiSyllableAnswer {
    const q = normalise(query);
    const ph = phrasePhones(q, opts) ?? [];
    const count = syllableCount(ph);
    if (!count) return { results: [], syllables: depth === "auto" ? 2 : depth, querySyllableCount: 0, queryPhonemes: [] };
    let n: number;
    if (depth === "auto") {
      // From the last stressed syllable to the end, at least two where the query has two.
      const v = vowelPositions(ph);
      const fromStress = v.length - v.indexOf(rhymeVowelIndex(ph));
      n = Math.min(4, Math.max(2, fromStress), count);
    } else n = Math.min(depth, count);
    const results: { entry: Ref; score: number; matched?: number }[] = [];
    const seen = new Set<string>([q]);
    const repeats = repeatsLastWord(q);
    if (n >= 2) {
      const key2 = endingKey(ph, 2)!;
      const want = endingKey(ph, n)!;
      const qTailRaw = tailSyllables(ph, n);
      for (const it of lists.byEnding2(key2)) {
        if (seen.has(it.word) || repeats(it.word) || syllableCount(it.ph) < n) continue;
        if (endingKey(it.ph, n) !== want) continue;
        seen.add(it.word);
        // Exact consonants between the vowels make the match tighter.
        const exact = tailSyllables(it.ph, n) === qTailRaw;
        results.push({ entry: it, score: exact ? 1 : 0.85, matched: n });
      }
    }
    rank(results);
    const full = results.slice(0, limit);
    // Fill with perfect rhymes of the last stressed syllable when exact matches run short.
    if (full.length < limit) {
      const s = suggestions(q.split(/\s+/).pop()!, limit - full.length, opts);
      for (const r of s?.perfect ?? []) if (!seen.has(r.word)) { seen.add(r.word); full.push({ entry: lex.entry(r.word)!, score: r.confidence * 0.7 }); }
    }
    return {
      results: full.map((x) => result(x.entry, "perfect", x.score, x.matched)),
      syllables: n,
      querySyllableCount: count,
      queryPhonemes: ph,
    };
  }

  function lineEndGroups(words: string[]): Record<string, LineEndGroup> {
    const keys = new Map<string, string>();
    for (const w of new Set(words.map(normalise).filter(Boolean))) {
      const pron = lex.pronounce(w);
      const k = pron && rhymeKey(pron.phones);
      if (k) keys.set(w, k);
    }
    const groups = new Map<string, string[]>();
    for (const [w, k] of keys) { const g = groups.get(k); if (g) g.push(w); else groups.set(k, [w]); }
    // Words without a perfect partner may still pair up by near rhyme (same vowel, kindred ending).
    const loners = [...groups].filter(([, ws]) => ws.length === 1);
    const nearKey = (k: string) => {
      const t = k.split(" ");
      return t.map((p) => (isVowel(p) ? p : consonantFamily(p))).join(" ");
    };
    const nearGroups = new Map<string, string[]>();
    for (const [k, ws] of loners) { const nk = "~" + nearKey(k); const g = nearGroups.get(nk); if (g) g.push(ws[0]!); else nearGroups.set(nk, [ws[0]!]); }
    const out: Record<string, LineEndGroup> = {};
    let colour = 0;
    for (const [k, ws] of [...groups, ...nearGroups]) {
      if (ws.length < 2) continue;
      const g: LineEndGroup = { suffixKey: k.toLowerCase().replace(/ /g, "-"), color: GROUP_COLOURS[colour++ % GROUP_COLOURS.length]!, words: [...ws].sort() };
      for (const w of ws) out[w] = g;
    }
    return out;
  }

  function stressPatterns(words: string[]): Record<string, string> {
    const out: Record<string, string> = {};
    for (const w of new Set(words.map(normalise).filter(Boolean))) {
      const pron = lex.pronounce(w);
      if (pron && pron.phones.some(isVowel)) out[w] = stressPattern(pron.phones);
    }
    return out;
  }

  const syllables = (word: string) => {
    const ph = phrasePhones(normalise(word), {});
    return ph ? syllableCount(ph) : 0;
  };

  return { suggestions, soundsLike, multiSyllable, lineEndGroups, stressPatterns, syllables, phrasePhones };
}

/** A candidate: the word and how often it is said, which break ties. */
interface Ref { word: string; count: number }
interface Scored { entry: Ref; score: number; key: number }

/** Best first: the stronger match, then the word people actually say. */
const byScoreThenCount = (a: { score: number; entry: Ref }, b: { score: number; entry: Ref }) =>
  b.score - a.score || b.entry.count - a.entry.count || (a.entry.word < b.entry.word ? -1 : 1);
const byKey = (a: { key: number; entry: Ref }, b: { key: number; entry: Ref }) => b.key - a.key || (a.entry.word < b.entry.word ? -1 : 1);

/** The first k of a list in the order of `cmp`, without sorting all of it (lists run to thousands). */
export function topK<T>(list: T[], k: number, cmp: (a: T, b: T) => number): T[] {
  if (list.length <= k * 2) return list.sort(cmp).slice(0, k);
  // A heap holding the k best so far, worst on top.
  const heap: T[] = [];
  const worse = (i: number, j: number) => cmp(heap[i]!, heap[j]!) > 0;
  const swap = (i: number, j: number) => { const t = heap[i]!; heap[i] = heap[j]!; heap[j] = t; };
  for (const x of list) {
    if (heap.length < k) {
      heap.push(x);
      for (let i = heap.length - 1; i > 0;) { const p = (i - 1) >> 1; if (!worse(i, p)) break; swap(i, p); i = p; }
    } else if (cmp(x, heap[0]!) < 0) {
      heap[0] = x;
      for (let i = 0; ;) {
        const l = 2 * i + 1, r = l + 1;
        let w = i;
        if (l < k && worse(l, w)) w = l;
        if (r < k && worse(r, w)) w = r;
        if (w === i) break;
        swap(i, w); i = w;
      }
    }
  }
  return heap.sort(cmp);
}

/** A phrase that ends in the query's own last word ("broken heart" for "heart") only repeats it. */
const repeatsLastWord = (q: string) => {
  const last = q.slice(q.lastIndexOf(" ") + 1);
  return (w: string) => w.includes(" ") && w.slice(w.lastIndexOf(" ") + 1) === last;
};

export const normalise = (w: string) => w.toLowerCase().replace(/[’`]/g, "'").replace(/[^a-z' -]/g, "").replace(/-/g, " ").trim().replace(/\s+/g, " ");

/**
 * Vowels of the last n syllables with stressed/unstressed marks, plus the final consonants.
 * Unstressed syllables before the first stressed one match any unstressed vowel ("fantastic"
 * / "sarcastic"), and the schwa-like unstressed vowels count as one sound.
 */
function endingKey(ph: Phones, n: number): string | null {
  const v = vowelPositions(ph);
  if (v.length < n) return null;
  const parts: string[] = [];
  let stressedSeen = false;
  for (let k = v.length - n; k < v.length; k++) {
    const p = ph[v[k]!]!;
    const stressed = stressOf(p) > 0;
    stressedSeen ||= stressed;
    const b = base(p);
    if (stressed) parts.push(b + "'");
    else if (!stressedSeen) parts.push("~");
    else parts.push(b === "AH" || b === "IH" ? "@" : b);
  }
  const coda = ph.slice(v[v.length - 1]! + 1).map(base).join(" ");
  return parts.join(" ") + "|" + coda;
}

const tailSyllables = (ph: Phones, n: number) => {
  const v = vowelPositions(ph);
  return ph.slice(v[Math.max(0, v.length - n)]!).map(base).join(" ");
};

/** Consonant likeness from which a same-vowel ending counts as a near rhyme rather than assonance. */
const NEAR_CODA = 0.5;

/**
 * How two pronunciations rhyme, by the same rules the lists use: the same sounds from the
 * rhyming vowel on are perfect; the same vowels with kindred consonants, or the same consonants
 * after other vowels, are near; the same vowels alone are assonance.
 */
export function classify(a: Phones, b: Phones): "perfect" | "near" | "assonance" | "none" {
  const ta = tailOf(a), tb = tailOf(b);
  if (!ta.length || !tb.length) return "none";
  if (ta.join(" ") === tb.join(" ")) return "perfect";
  if (vowelsOf(ta) === vowelsOf(tb)) return codaSimilarity(ta, tb) >= NEAR_CODA ? "near" : "assonance";
  const ca = ta.filter((p) => !isVowel(p)).join(" ");
  if (ca && ta.length === tb.length && ca === tb.filter((p) => !isVowel(p)).join(" ") && neighbourVowels(ta, tb)) return "near";
  return "none";
}

// Vowel pairs close enough that, with the same consonants, a listener hears a slant rhyme.
// Wider swaps ("love"/"move", "rain"/"ran") read as different words, not rhymes.
const NEIGHBOURS = new Set(["AA AO", "AO AA", "AE EH", "EH AE", "AH UH", "UH AH", "AH AA", "AA AH"]);

/** Every vowel of the two tails is the same or a neighbour, and at least one differs. */
function neighbourVowels(a: string[], b: string[]): boolean {
  const va = a.filter(isVowel), vb = b.filter(isVowel);
  if (va.length !== vb.length) return false;
  return va.every((v, i) => v === vb[i] || NEIGHBOURS.has(`${v} ${vb[i]}`));
}

/**
 * 1 for identical consonants after the vowel, lower as they drift apart; family swaps cost half.
 * A trailing d, t, s or z (the sounds of "-ed" and "-s") is heard as an add-on: "time"/"mind",
 * "fire"/"tired" and "home"/"bones" are compared without it.
 */
function codaSimilarity(a: string[], b: string[]): number {
  const ca = a.filter((p) => !isVowel(p)), cb = b.filter((p) => !isVowel(p));
  const sim = (x: string[], y: string[]) => (!x.length && !y.length ? 1 : Math.max(0, 1 - phoneDistance(x, y) / Math.max(x.length, y.length, 1)));
  const strip = (x: string[]) => (x.length && ADD_ON.has(x[x.length - 1]!) ? x.slice(0, -1) : x);
  return Math.max(sim(ca, cb), sim(strip(ca), strip(cb)));
}
const ADD_ON = new Set(["D", "T", "S", "Z"]);

// Phonemes as small integers, so the distance loop compares numbers, not strings.
const PHONE_IDS = new Map<string, number>();
const PHONE_VOWEL: boolean[] = [];
const PHONE_FAMILY: string[] = [];
export function phoneCodes(bases: readonly string[]): Uint8Array {
  const out = new Uint8Array(bases.length);
  bases.forEach((p, i) => {
    let id = PHONE_IDS.get(p);
    if (id === undefined) {
      id = PHONE_IDS.size;
      PHONE_IDS.set(p, id);
      PHONE_VOWEL[id] = isVowel(p);
      PHONE_FAMILY[id] = consonantFamily(p);
    }
    out[i] = id;
  });
  return out;
}

// Phoneme spellings of up to three characters ("AH0", "K") by their character codes, to their ids.
const CODE_OF_SPELLING = new Map<number, number>();

/** `phoneCodes` of the bases of the `size` phonemes written in `text`, without cutting the text into strings. */
export function textCodes(text: string, size: number): Uint8Array {
  const out = new Uint8Array(size);
  let k = 0;
  for (let i = 0; i < text.length && k < size;) {
    let j = text.indexOf(" ", i);
    if (j < 0) j = text.length;
    if (j - i <= 3) {
      let key = j - i;
      for (let c = i; c < j; c++) key = key * 256 + text.charCodeAt(c);
      let id = CODE_OF_SPELLING.get(key);
      if (id === undefined) CODE_OF_SPELLING.set(key, (id = phoneCodes([base(text.slice(i, j))])[0]!));
      out[k++] = id;
    } else out[k++] = phoneCodes([base(text.slice(i, j))])[0]!;
    i = j + 1;
  }
  return out;
}

let rowA = new Float64Array(64), rowB = new Float64Array(64);

/** Edit distance over phonemes; substitutions within a consonant family or between vowels cost half. */
export function phoneDistance(a: readonly string[], b: readonly string[]): number {
  return codeDistance(phoneCodes(a), phoneCodes(b));
}

/** With `cap`, gives up (returning more than cap) once every path already costs more. */
export function codeDistance(a: Uint8Array, b: Uint8Array, cap = Infinity): number {
  const m = a.length, n = b.length;
  if (n + 1 > rowA.length) { rowA = new Float64Array(n + 1); rowB = new Float64Array(n + 1); }
  let prev = rowA, cur = rowB;
  for (let j = 0; j <= n; j++) prev[j] = j;
  for (let i = 1; i <= m; i++) {
    cur[0] = i;
    const x = a[i - 1]!;
    for (let j = 1; j <= n; j++) {
      const y = b[j - 1]!;
      let sub = 1;
      if (x === y) sub = 0;
      else if (PHONE_VOWEL[x] && PHONE_VOWEL[y]) sub = 0.5;
      else if (!PHONE_VOWEL[x] && !PHONE_VOWEL[y] && PHONE_FAMILY[x] === PHONE_FAMILY[y]) sub = 0.5;
      const del = prev[j]! + 1, ins = cur[j - 1]! + 1, rep = prev[j - 1]! + sub;
      cur[j] = del < ins ? (del < rep ? del : rep) : ins < rep ? ins : rep;
    }
    let best = cur[0]!;
    for (let j = 1; j <= n; j++) if (cur[j]! < best) best = cur[j]!;
    if (best > cap) return best;
    const t = prev; prev = cur; cur = t;
  }
  return prev[n]!;
}

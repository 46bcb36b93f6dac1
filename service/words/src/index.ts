// The word engine: one object answering every word lookup, from the install-time tables or
// built once from the data packages.
import { lazyWordNet, loadWordNet, baseForms, POS_LIST, type FullWordNet, type WordNet } from "./wordnet.js";
import { loadLexicon, tableLexicon, type Lexicon, type LexiconOptions, type PronSource } from "./lexicon.js";
import {
  buildRhymeIndex, classify, normalise, rhymeSearch, tableRhymeLists,
  type LineEndGroup, type MultiSyllableAnswer, type RhymeIndex, type RhymeResult,
} from "./rhymes.js";
import { buildThesaurus, inMemoryPhraseIndexes, tablePhraseIndexes, type Phrase, type Thesaurus } from "./thesaurus.js";
import { inMemoryReverse, lazyReverse, openReverseIndex } from "./reverse.js";
import { openLexiconTable, openWordNetIndex } from "./lexiconTable.js";
import { SLANG, type Register } from "./curated/slang.js";
import { FIGURES, type Figure } from "./curated/figures.js";

export type { RhymeResult, MultiSyllableAnswer, LineEndGroup, Phrase, Register, PronSource };

export interface SourceOptions {
  /** false: pronounce the query by rules only, as if no dictionary were installed */
  useDictionary?: boolean;
}

export interface WordEngine {
  rhymes(word: string, limit: number, opts?: SourceOptions): { perfect: RhymeResult[]; near: RhymeResult[]; assonance: RhymeResult[]; source: PronSource };
  soundsLike(word: string, limit: number, opts?: SourceOptions): RhymeResult[];
  multiSyllable(query: string, depth: "auto" | number, limit: number, opts?: SourceOptions): MultiSyllableAnswer;
  lineEndRhymes(words: string[]): Record<string, LineEndGroup>;
  stressPatterns(words: string[]): Record<string, string>;
  syllables(word: string): number;
  /** Pronunciation in ARPAbet with stress digits, and where it came from. */
  pronounce(word: string, opts?: SourceOptions): { phones: string[]; source: PronSource } | null;
  complete(prefix: string, limit: number): string[];
  /** How two words rhyme, whether or not either is in the dictionary. */
  rhymeRelation(a: string, b: string): "perfect" | "near" | "assonance" | "none";
  synonyms(word: string, limit?: number): string[];
  wordFamily(word: string, limit?: number): string[];
  adjectives(noun: string, limit?: number): string[];
  associations(word: string, limit?: number): string[];
  phrases(keyword: string, limit: number): Phrase[];
  slang(keyword: string, limit: number, maxRegister: Register): Phrase[];
  figures(keyword: string, limit: number): Omit<Figure, "tags">[];
}

const REGISTER_RANK: Record<Register, number> = { mild: 0, strong: 1, vulgar: 2 };

/**
 * `reverseIndex`: "file" requires the install-time reverse index (and fails without a current
 * one), "memory" builds it here; by default the file is used when it is current (with the
 * lexicon table, opened by the first lookup that needs it). `lexicon` does
 * the same for the table of pronunciations, offered words, rhyme lists and idiom and phrase
 * indexes (a held-out run, with `exclude`, always builds them). From the files, WordNet is only
 * read by the first lookup that needs it, its index from the table `wordnetIndexFile` when that
 * is current. `wordnet`: one already read whole (tests share one).
 */
export function createWordEngine(opts: LexiconOptions & { warm?: boolean; reverseIndex?: "file" | "memory"; reverseIndexFile?: string; lexicon?: "file" | "memory"; lexiconFile?: string; wordnetIndexFile?: string; wordnet?: FullWordNet } = {}): WordEngine {
  const fromFile = opts.reverseIndex === "file" ? openReverseIndex(opts.reverseIndexFile) : null;
  if (!fromFile && opts.reverseIndex === "file") throw new Error("the word engine's index file is missing or was made from other data; run `make npm` or `npm --prefix service/words run build-index`");
  const table = opts.lexicon === "memory" || opts.exclude ? null : openLexiconTable(opts.lexiconFile);
  if (!table && opts.lexicon === "file") throw new Error("the word engine's lexicon file is missing or was made from other data; run `make npm` or `npm --prefix service/words run build-index`");
  let wn: WordNet, lex: Lexicon, rhyme: RhymeIndex, thes: Thesaurus;
  if (table) {
    wn = opts.wordnet ?? lazyWordNet(() => openWordNetIndex(opts.wordnetIndexFile) ?? loadWordNet());
    lex = tableLexicon(table, wn);
    rhyme = rhymeSearch(lex, tableRhymeLists(table));
    const reverse = fromFile ?? (opts.reverseIndex === "memory" ? inMemoryReverse(wn) : lazyReverse(wn, opts.reverseIndexFile));
    thes = buildThesaurus(wn, lex, reverse, tablePhraseIndexes(table));
    if (opts.warm !== false) thes.warm();
  } else {
    const full = opts.wordnet ?? loadWordNet();
    wn = full;
    const built = loadLexicon(full, { exclude: opts.exclude });
    lex = built;
    rhyme = buildRhymeIndex(built);
    const reverse = fromFile ?? (opts.reverseIndex === "memory" ? null : openReverseIndex(opts.reverseIndexFile)) ?? inMemoryReverse(wn);
    thes = buildThesaurus(wn, lex, reverse, inMemoryPhraseIndexes(full));
    if (opts.warm !== false) {
      thes.warm();
      // Glosses of every offered word, so that long result lists do not look them up one by one.
      for (const w of built.entries.keys()) lex.describe(w);
      for (const p of built.phrases) lex.describe(p.word);
    }
  }
  const empty = { perfect: [], near: [], assonance: [], source: "cmu" as PronSource };

  const complete = (prefix: string, limit: number): string[] => {
    const p = normalise(prefix);
    if (p.length < 1 || p.includes(" ")) return [];
    // Keep the best `limit` by frequency among all words with the prefix.
    const best: { w: string; c: number }[] = [];
    for (const [w, c] of lex.completions(p)) {
      if (w === p) continue;
      if (c === 0) continue;
      if (best.length < limit) { best.push({ w, c }); best.sort((a, b) => b.c - a.c); }
      else if (c > best[best.length - 1]!.c) { best[best.length - 1] = { w, c }; best.sort((a, b) => b.c - a.c); }
    }
    return best.map((b) => b.w);
  };

  return {
    rhymes: (w, limit, o) => rhyme.suggestions(w, limit, o) ?? { ...empty },
    soundsLike: (w, limit, o) => rhyme.soundsLike(w, limit, o),
    multiSyllable: (q, depth, limit, o) => rhyme.multiSyllable(q, depth, limit, o),
    lineEndRhymes: (words) => rhyme.lineEndGroups(words),
    stressPatterns: (words) => rhyme.stressPatterns(words),
    syllables: (w) => rhyme.syllables(w),
    pronounce: (w, o) => {
      const q = normalise(w);
      if (q.includes(" ")) {
        const phones = rhyme.phrasePhones(q, o);
        const fromDict = q.split(" ").every((part) => lex.pronounce(part, o)?.source === "cmu");
        return phones ? { phones, source: fromDict ? "cmu" : "rules" } : null;
      }
      const p = lex.pronounce(q, o);
      return p ? { phones: [...p.phones], source: p.source } : null;
    },
    complete,
    rhymeRelation: (a, b) => {
      const pa = lex.pronounce(normalise(a)), pb = lex.pronounce(normalise(b));
      return pa && pb ? classify(pa.phones, pb.phones) : "none";
    },
    synonyms: thes.synonyms,
    wordFamily: thes.wordFamily,
    adjectives: thes.adjectives,
    associations: thes.associations,
    phrases: thes.phrases,
    slang: (keyword, limit, maxRegister) => searchCurated(wn, keyword, SLANG.filter((e) => REGISTER_RANK[e.register] <= REGISTER_RANK[maxRegister]), (e) => [e.phrase, e.meaning], limit)
      .map((e) => ({ phrase: e.phrase, meaning: e.meaning })),
    figures: (keyword, limit) => searchCurated(wn, keyword, FIGURES, (f) => [f.figure, f.definition, f.example], limit)
      .map(({ figure, definition, example }) => ({ figure, definition, example })),
  };
}

/** Entries whose own words or tags contain the keyword (or a form of it); name and tag hits first. */
function searchCurated<T extends { tags: string[] }>(wn: WordNet, keyword: string, list: readonly T[], text: (e: T) => string[], limit: number): T[] {
  const k = normalise(keyword);
  if (!k) return [];
  const forms = new Set([k, ...POS_LIST.flatMap((p) => baseForms(wn, k, p))]);
  const tokens = (s: string) => s.toLowerCase().split(/[^a-z']+/).filter(Boolean);
  const hit = (s: string) => s.toLowerCase() === k || tokens(s).some((t) => forms.has(t) || forms.has(t.replace(/(s|es|ed|ing)$/, "")));
  const scored: { e: T; score: number; i: number }[] = [];
  list.forEach((e, i) => {
    const [name, ...rest] = text(e);
    let score = 0;
    if (hit(name!)) score = 3;
    else if (e.tags.some(hit)) score = 2;
    else if (rest.some(hit)) score = 1;
    if (score) scored.push({ e, score, i });
  });
  return scored.sort((a, b) => b.score - a.score || a.i - b.i).slice(0, limit).map((x) => x.e);
}

// Meaning-side lookups over WordNet: synonyms, word families, adjectives for a noun,
// associations and phrases.
import fs from "node:fs";
import { createRequire } from "node:module";
import type { Lexicon } from "./lexicon.js";
import { baseForms, definitionOf, IRREGULAR, POS_LIST, type FullWordNet, type Pos, type Synset, type WordNet } from "./wordnet.js";
import { FUNCTION_WORDS } from "./curated/functionWords.js";
import { GENERIC, type ReverseIndex } from "./reverse.js";
import { ITEM, type Table, type TableLine } from "./table.js";

export interface Phrase { phrase: string; meaning: string }

export interface Thesaurus {
  synonyms(word: string, limit?: number): string[];
  wordFamily(word: string, limit?: number): string[];
  adjectives(noun: string, limit?: number): string[];
  associations(word: string, limit?: number): string[];
  phrases(keyword: string, limit: number): Phrase[];
  warm(): void;
}

const DEFAULT_LIMIT = 40;
// Earlier senses are the everyday ones; later ones weigh less.
const senseWeight = (k: number) => (k === 0 ? 1 : k === 1 ? 0.8 : k === 2 ? 0.65 : 0.5);
const clean = (w: string) => w.toLowerCase().trim().replace(/[’`]/g, "'").replace(/\s+/g, " ");
const isOrdinary = (lemma: string) => lemma === lemma.toLowerCase() && !/[0-9]/.test(lemma);

/**
 * `reverse`: the adjective and mention indexes, `indexes` the idiom and phrase indexes; each from
 * the install-time files or built in memory.
 */
export function buildThesaurus(wn: WordNet, lex: Lexicon, reverse: ReverseIndex, indexes: PhraseIndexes): Thesaurus {
  const offered = (w: string) => lex.wordCount(w) !== undefined;
  const count = (w: string) => lex.wordCount(w) ?? phraseCount(w);
  // A phrase is as common as its rarest word.
  const phraseCount = (w: string) => {
    if (!w.includes(" ")) return 0;
    return Math.min(...w.split(" ").map((p) => lex.wordCount(p) ?? 0));
  };
  /** Drops junk and names; keeps words and short phrases people would write in a lyric. */
  const offerable = (lemma: string) => isOrdinary(lemma) && lemma.split(" ").length <= 3 && (offered(lemma) || phraseCount(lemma) > 0);

  /** Parts of speech of a word, most used first, each with its base forms. */
  function readings(word: string): { pos: Pos; bases: string[] }[] {
    const out: { pos: Pos; bases: string[]; tags: number }[] = [];
    for (const pos of POS_LIST) {
      const bases = baseForms(wn, word, pos);
      if (!bases.length) continue;
      out.push({ pos, bases, tags: bases.reduce((n, b) => n + (wn.tagged.get(b)?.[pos] ?? 0), 0) + (bases[0] === word ? 0.5 : 0) });
    }
    return out.sort((a, b) => b.tags - a.tags);
  }

  const synsetsOf = (lemma: string, pos: Pos) => (wn.index.get(lemma)?.[pos] ?? []).map((o) => wn.synset(pos, o)).filter((s): s is Synset => !!s);

  function ranked(scores: Map<string, number>, exclude: Set<string>, limit: number): string[] {
    return [...scores]
      .filter(([w]) => !exclude.has(w))
      .map(([w, s]) => [w, s * (1 + Math.log10(1 + count(w)))] as const)
      .sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1))
      .slice(0, limit)
      .map(([w]) => w);
  }
  const add = (m: Map<string, number>, w: string, s: number) => m.set(w, Math.max(m.get(w) ?? 0, s));

  function synonyms(word: string, limit = DEFAULT_LIMIT): string[] {
    const w = clean(word);
    const scores = new Map<string, number>();
    const exclude = new Set([w]);
    readings(w).forEach(({ pos, bases }, r) => {
      for (const b of bases) {
        exclude.add(b);
        synsetsOf(b, pos).slice(0, 8).forEach((s, k) => {
          const weight = senseWeight(k) * (r === 0 ? 1 : 0.8);
          for (const l of s.words) if (offerable(l)) add(scores, l, weight);
          // Adjective clusters ("dark" ~ "shadowy") hold most of an adjective's synonyms.
          if (pos === "a" && k < 4) for (const p of s.pointers) if (p.sym === "&") for (const l of wn.synset(p.pos, p.offset)?.words ?? []) if (offerable(l)) add(scores, l, weight * 0.6);
        });
      }
    });
    return ranked(scores, exclude, limit);
  }

  const SUFFIXES = ["s", "es", "ed", "d", "ing", "er", "ers", "est", "ly", "ness", "ful", "less", "y", "able", "ment", "ation", "ity"];
  const IRREGULAR_OF = new Map<string, string[]>();
  for (const [form, b] of Object.entries(IRREGULAR)) IRREGULAR_OF.set(b, [...(IRREGULAR_OF.get(b) ?? []), form]);

  function wordFamily(word: string, limit = DEFAULT_LIMIT): string[] {
    const w = clean(word);
    if (!w || w.includes(" ")) return [];
    const family = new Map<string, number>();
    const bases = new Set<string>();
    for (const { pos, bases: bs } of readings(w)) for (const b of bs) { bases.add(b); void pos; }
    if (!bases.size && offered(w)) bases.add(w);
    for (const b of bases) {
      if (b.includes(" ")) continue;
      add(family, b, 1);
      const stems = [b, b.replace(/e$/, ""), b.replace(/y$/, "i"), /[^aeiou][aeiou][bdgmnprt]$/.test(b) ? b + b.slice(-1) : b];
      for (const stem of new Set(stems)) for (const suf of SUFFIXES) {
        // Suffixes that only attach in their own contexts; otherwise "go" + "d" would give "god".
        if (suf === "d" && !b.endsWith("e")) continue;
        if (suf === "es" && !/(s|x|z|ch|sh|o)$/.test(b)) continue;
        if (suf === "y" && b.length < 4) continue;
        const f = stem + suf;
        if (offered(f)) add(family, f, 0.9);
      }
      for (const f of IRREGULAR_OF.get(b) ?? []) add(family, f, 0.9);
      // Derivationally related forms across parts of speech ("love" → "lover", "lovable").
      for (const pos of POS_LIST) {
        for (const s of synsetsOf(b, pos)) {
          const me = s.words.findIndex((x) => x.toLowerCase() === b) + 1;
          for (const p of s.pointers) {
            if ((p.sym !== "+" && p.sym !== "\\") || (p.src !== 0 && p.src !== me)) continue;
            const t = wn.synset(p.pos, p.offset);
            const target = p.dst ? t?.words[p.dst - 1] : undefined;
            if (target && isOrdinary(target) && !target.includes(" ") && sharesStem(target, b)) add(family, target, 0.8);
          }
        }
      }
    }
    // One level further picks up "lovingly" from "loving"; kept only when the stem is shared.
    return ranked(family, new Set([w]), limit);
  }

  function adjectives(noun: string, limit = DEFAULT_LIMIT): string[] {
    const w = clean(noun);
    const scores = new Map<string, number>();
    for (const b of new Set([w, ...baseForms(wn, w, "n")])) for (const [a, s] of reverse.adjectives(b)) if (offerable(a)) add(scores, a, s);
    return ranked(scores, new Set([w]), limit);
  }

  const contentWord = (t: string) => {
    if (t.length < 3 || FUNCTION_WORDS.has(t) || GENERIC.has(t)) return false;
    const idx = wn.index.get(t);
    return !!idx && (idx.n !== undefined || idx.a !== undefined);
  };

  function associations(word: string, limit = DEFAULT_LIMIT): string[] {
    const w = clean(word);
    const scores = new Map<string, number>();
    const exclude = new Set<string>([w, ...wordFamily(w, 100)]);
    for (const { pos, bases } of readings(w)) {
      for (const b of bases) {
        synsetsOf(b, pos).slice(0, 5).forEach((s, k) => {
          const weight = senseWeight(k);
          // Nouns and adjectives from its own definitions: "moon" → "satellite", "earth".
          for (const t of definitionOf(s.gloss).toLowerCase().split(/[^a-z]+/)) if (contentWord(t) && offerable(t)) add(scores, t, 0.5 * weight);
          for (const p of s.pointers) {
            const rel = RELATION_WEIGHT[p.sym];
            if (!rel) continue;
            for (const l of wn.synset(p.pos, p.offset)?.words ?? []) if (offerable(l)) add(scores, l, rel * weight);
          }
        });
        // Words whose definitions mention it: "moon" → "lunar", "crescent", "eclipse".
        for (const l of reverse.mentions(b)) if (offerable(l)) add(scores, l, 0.6);
      }
    }
    return ranked(scores, exclude, limit).filter((x) => !sharesStem(x, w));
  }

  const meaningOf = (phrase: string): { meaning: string; ordinary: boolean; tags: number } | null => {
    const key = phrase.toLowerCase().replace(/’/g, "'").replace(/[^a-z' -]/g, "").trim();
    const idx = wn.index.get(key);
    if (!idx) return null;
    for (const pos of POS_LIST) {
      const off = idx[pos]?.[0];
      if (off === undefined) continue;
      const s = wn.synset(pos, off);
      if (!s) continue;
      const ordinary = s.words.some((x) => x === x.toLowerCase() && x.toLowerCase() === key);
      return { meaning: definitionOf(s.gloss), ordinary, tags: Object.values(wn.tagged.get(key) ?? {}).reduce((a, b) => a + (b ?? 0), 0) };
    }
    return null;
  };

  function phrases(keyword: string, limit: number): Phrase[] {
    const k = clean(keyword);
    if (!k) return [];
    const forms = new Set([k, ...POS_LIST.flatMap((p) => baseForms(wn, k, p))]);
    const out: (Phrase & { score: number })[] = [];
    const seen = new Set<string>();
    const lines = idiomLines();
    const hits = new Set<number>();
    for (const f of forms) for (const i of indexes.idiomsWith(f)) hits.add(i);
    for (const i of [...hits].sort((a, b) => a - b)) {
      const line = lines[i]!;
      const key = line.toLowerCase().replace(/[^a-z' ]/g, "").trim();
      if (seen.has(key)) continue;
      seen.add(key);
      const m = meaningOf(line);
      out.push({ phrase: line, meaning: m?.meaning ?? "", score: (m ? 3 : 2) - line.length / 200 });
    }
    for (const f of forms) {
      for (const lemma of indexes.phrasesWith(f)) {
        if (seen.has(lemma)) continue;
        const m = meaningOf(lemma);
        if (!m || !m.ordinary) continue; // names of places, species and people
        if (!lemma.split(/[ -]/).every((t) => offered(t))) continue;
        seen.add(lemma);
        out.push({ phrase: lemma, meaning: m.meaning, score: 1 + Math.min(1, m.tags / 5) + Math.log10(1 + phraseCount(lemma)) / 10 });
      }
    }
    return out
      .sort((a, b) => b.score - a.score || (a.phrase < b.phrase ? -1 : 1))
      .slice(0, limit)
      .map(({ phrase, meaning }) => ({ phrase, meaning }));
  }

  /** Builds every lazy index now, so that no lookup pays for it later. */
  const warm = () => { reverse.warm(); indexes.warm(); };

  return { synonyms, wordFamily, adjectives, associations, phrases, warm };
}

/** Which idioms and which of WordNet's multi-word lemmas hold a word. */
export interface PhraseIndexes {
  /** Line numbers (in `idiomLines()`) of the idioms that hold a word or a word whose base form it is. */
  idiomsWith(word: string): readonly number[];
  /** WordNet's multi-word lemmas that hold a word. */
  phrasesWith(word: string): readonly string[];
  warm(): void;
}

let idiomLinesRead: string[] | null = null;
/** The idiom list (a small file, read whole): trimmed, curly apostrophes made straight, no lines with digits. */
export function idiomLines(): string[] {
  if (idiomLinesRead) return idiomLinesRead;
  const require = createRequire(import.meta.url);
  const text = fs.readFileSync(require.resolve("idioms/idioms.txt"), "utf8");
  return (idiomLinesRead = text.split("\n").map((l) => l.trim().replace(/’/g, "'")).filter((l) => l && !/[0-9]/.test(l)));
}

/** Both indexes built from the idiom list and WordNet on first use. */
export function inMemoryPhraseIndexes(wn: FullWordNet): PhraseIndexes & { build(): { idioms: Map<string, number[]>; phrases: Map<string, string[]> } } {
  let idioms: Map<string, number[]> | null = null;
  let phrases: Map<string, string[]> | null = null;
  // Each idiom under each of its words and each word's base forms ("hearts" is found under "heart").
  const idiomIndex = () => {
    if (idioms) return idioms;
    const byWord = new Map<string, number[]>();
    idiomLines().forEach((line, i) => {
      const keys = new Set<string>();
      for (const t of line.toLowerCase().split(/[^a-z']+/)) {
        if (!t) continue;
        keys.add(t);
        for (const p of POS_LIST) for (const b of baseForms(wn, t, p)) keys.add(b);
      }
      for (const k of keys) { const l = byWord.get(k); if (l) l.push(i); else byWord.set(k, [i]); }
    });
    return (idioms = byWord);
  };
  const phraseIndex = () => {
    if (phrases) return phrases;
    const idx = new Map<string, string[]>();
    for (const lemma of wn.index.keys()) {
      if (!lemma.includes(" ") || /[^a-z' -]/.test(lemma)) continue;
      for (const t of new Set(lemma.split(/[ -]/))) { const l = idx.get(t); if (l) l.push(lemma); else idx.set(t, [lemma]); }
    }
    return (phrases = idx);
  };
  return {
    idiomsWith: (w) => idiomIndex().get(w) ?? [],
    phrasesWith: (w) => phraseIndex().get(w) ?? [],
    warm: () => { idiomIndex(); phraseIndex(); },
    build: () => ({ idioms: idiomIndex(), phrases: phraseIndex() }),
  };
}

// ---- the indexes' part of the install-time table. I: word → idiom line numbers; X: word → lemmas.

export function phraseIndexLines(indexes: ReturnType<typeof inMemoryPhraseIndexes>): TableLine[] {
  const { idioms, phrases } = indexes.build();
  const lines: TableLine[] = [];
  for (const [word, list] of idioms) lines.push({ section: "I", key: word, value: list.join(ITEM) });
  for (const [word, list] of phrases) lines.push({ section: "X", key: word, value: list.join(ITEM) });
  return lines;
}

export function tablePhraseIndexes(table: Table): PhraseIndexes {
  return {
    idiomsWith: (w) => table.find("I", w)?.split(ITEM).map(Number) ?? [],
    phrasesWith: (w) => table.find("X", w)?.split(ITEM) ?? [],
    warm: () => {},
  };
}

// How strongly each WordNet relation suggests "goes with" rather than "means the same".
const RELATION_WEIGHT: Record<string, number> = {
  "@": 0.7, "~": 0.6, "#m": 0.7, "#s": 0.7, "#p": 0.8, "%m": 0.7, "%s": 0.7, "%p": 0.8,
  "=": 0.7, ";c": 0.6, "-c": 0.6, "^": 0.7, "*": 0.6, ">": 0.6, "&": 0.5,
};

/** Same family by spelling: one word starts with the other's first letters (at least four, or the whole of a short word). */
export function sharesStem(a: string, b: string): boolean {
  const n = Math.min(a.length, b.length, Math.max(4, Math.min(a.length, b.length) - 2));
  return a.slice(0, n) === b.slice(0, n);
}

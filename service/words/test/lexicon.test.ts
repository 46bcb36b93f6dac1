import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { loadWordNet, POS_LIST, type FullWordNet } from "../src/wordnet.js";
import { loadLexicon, tableLexicon } from "../src/lexicon.js";
import { buildRhymeLists, tableRhymeLists, type Indexed } from "../src/rhymes.js";
import { inMemoryPhraseIndexes, tablePhraseIndexes } from "../src/thesaurus.js";
import { openLexiconTable, openWordNetIndex, writeLexiconTable, writeWordNetIndex } from "../src/lexiconTable.js";
import { writeReverseIndex } from "../src/reverse.js";
import { createWordEngine, type WordEngine } from "../src/index.js";

const wn = loadWordNet();
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-lexicon-"));
const file = path.join(dir, "lexicon.txt");
const reverseFile = path.join(dir, "reverse-index.txt");
const wordnetFile = path.join(dir, "wordnet-index.txt");
writeLexiconTable(wn, file);
writeWordNetIndex(wn, wordnetFile);
writeReverseIndex(wn, reverseFile);
process.on("exit", () => fs.rmSync(dir, { recursive: true, force: true }));
const mem = loadLexicon(wn);

test("the table pronounces, offers, describes and completes as the lexicon built in memory", () => {
  const table = openLexiconTable(file);
  assert.ok(table, "a file just written is current");
  const lex = tableLexicon(table, wn);
  for (const w of mem.dictionary.keys()) assert.deepEqual(lex.pronounce(w), mem.pronounce(w), w);
  // Unknown words are pronounced from the analogy tails: one made-up word per tail, and a few
  // that match none or are not words at all.
  for (const w of ["skrimble", "zz", "'", "\u00e9t\u00e9", "a\tb", ...[...mem.tails.keys()].map((tail) => `skr${tail}`)]) {
    assert.deepEqual(lex.pronounce(w), mem.pronounce(w), w);
    assert.deepEqual(lex.pronounce(w, { useDictionary: false }), mem.pronounce(w, { useDictionary: false }), w);
  }
  for (const w of [...mem.entries.keys(), ...mem.phrases.map((p) => p.word)]) {
    assert.deepEqual(lex.entry(w), mem.entry(w), w);
    assert.deepEqual(lex.row(w), mem.row(w), w);
    assert.deepEqual(lex.describe(w), mem.describe(w), w);
    assert.equal(lex.wordCount(w), mem.wordCount(w), w);
  }
  // Dictionary words that are not offered (names, abbreviations) and words nobody has.
  for (const w of ["aalborg", "gdp", "xyzzy", "", "heart attack", "night time"]) {
    assert.deepEqual(lex.entry(w), mem.entry(w), w);
    assert.deepEqual(lex.row(w), mem.row(w), w);
    assert.equal(lex.wordCount(w), mem.wordCount(w), w);
    assert.deepEqual(lex.describe(w), mem.describe(w), w);
  }
  for (const p of ["", "a", "z", "'", "ab", "don", "heart", "qu", "zzz", "heart "]) assert.deepEqual([...lex.completions(p)], [...mem.completions(p)], JSON.stringify(p));
});

test("the table's rhyme lists and idiom and phrase indexes hold what the ones built in memory hold, in order", () => {
  const table = openLexiconTable(file)!;
  const built = buildRhymeLists([...mem.entries.values(), ...mem.phrases]);
  // Few decoded lists kept, so that most keys are decoded afresh and evicted again.
  const lists = tableRhymeLists(table, 500);
  const names = { V: "byVowels", C: "byConsonants", E: "byEnding2", S: "bySize" } as const;
  // Every field the searches read, whether it is stored or worked out when read.
  const fields = (items: readonly Indexed[]) => items.map((it) => ({
    word: it.word, count: it.count, ph: [...it.ph], size: it.size, codes: [...it.codes], syl: it.syl,
    tail: it.tail, tailKey: it.tailKey, vowels: it.vowels, commonness: it.commonness,
  }));
  for (const [section, map] of Object.entries(built.maps) as [keyof typeof names, Map<string, Indexed[]>][]) {
    for (const [key, items] of map) assert.deepEqual(fields(lists[names[section]](key)), fields(items), `${section} ${key}`);
    // Asked again, from what is kept or decoded once more.
    for (const key of [...map.keys()].slice(0, 50)) assert.deepEqual(fields(lists[names[section]](key)), fields(map.get(key)!), `${section} ${key} again`);
    assert.deepEqual(lists[names[section]]("no such key"), []);
  }
  const indexes = tablePhraseIndexes(table);
  const { idioms, phrases } = inMemoryPhraseIndexes(wn).build();
  for (const [w, list] of idioms) assert.deepEqual(indexes.idiomsWith(w), list, w);
  for (const [w, list] of phrases) assert.deepEqual(indexes.phrasesWith(w), list, w);
  assert.deepEqual(indexes.idiomsWith("xyzzy"), []);
});

test("WordNet's index table gives every lemma the synsets and tagged counts that reading the index files gives", () => {
  const indexed = openWordNetIndex(wordnetFile);
  assert.ok(indexed, "a file just written is current");
  for (const [lemma, idx] of wn.index) {
    assert.deepEqual(indexed.index.get(lemma), idx, lemma);
    assert.deepEqual(indexed.tagged.get(lemma), wn.tagged.get(lemma), lemma);
    assert.ok(indexed.index.has(lemma) && indexed.tagged.has(lemma), lemma);
  }
  // WordNet writes "heart_attack"; only the spaced form is a lemma here, as in the maps.
  for (const miss of ["heart_attack", "", "xyzzy", "Heart", "heart ", "\u0161"]) {
    assert.equal(indexed.index.get(miss), wn.index.get(miss), JSON.stringify(miss));
    assert.equal(indexed.index.has(miss), wn.index.has(miss), JSON.stringify(miss));
  }
  for (const pos of POS_LIST) {
    const offset = wn.index.get("heart")?.[pos]?.[0];
    if (offset !== undefined) assert.deepEqual(indexed.synset(pos, offset), wn.synset(pos, offset), pos);
  }
  assert.equal(openWordNetIndex(path.join(dir, "absent.txt")), null);
});

const QUERIES = ["love", "heart", "fire", "orange", "skrimble", "broken heart", "night", "moon", "shadow", "fantastic", "Tonight!", "don't", "eyes", "guitar", "ocean", "hearts", "went", "xyzzy", "", "\u00e9t\u00e9"];

function sameAnswers(a: WordEngine, b: WordEngine, meaning: boolean) {
  for (const w of QUERIES) {
    assert.deepEqual(a.rhymes(w, 60), b.rhymes(w, 60), `rhymes ${w}`);
    assert.deepEqual(a.rhymes(w, 20, { useDictionary: false }), b.rhymes(w, 20, { useDictionary: false }), `rhymes by rules ${w}`);
    assert.deepEqual(a.soundsLike(w, 40), b.soundsLike(w, 40), `sounds like ${w}`);
    assert.deepEqual(a.multiSyllable(w, "auto", 30), b.multiSyllable(w, "auto", 30), `multi ${w}`);
    assert.deepEqual(a.multiSyllable(w, 3, 30), b.multiSyllable(w, 3, 30), `multi 3 ${w}`);
    assert.deepEqual(a.pronounce(w), b.pronounce(w), `pronounce ${w}`);
    assert.equal(a.syllables(w), b.syllables(w), `syllables ${w}`);
    assert.equal(a.rhymeRelation(w, "start"), b.rhymeRelation(w, "start"), `relation ${w}`);
    if (!meaning) continue;
    assert.deepEqual(a.synonyms(w), b.synonyms(w), `synonyms ${w}`);
    assert.deepEqual(a.wordFamily(w), b.wordFamily(w), `family ${w}`);
    assert.deepEqual(a.adjectives(w), b.adjectives(w), `adjectives ${w}`);
    assert.deepEqual(a.associations(w), b.associations(w), `associations ${w}`);
    assert.deepEqual(a.phrases(w, 30), b.phrases(w, 30), `phrases ${w}`);
    assert.deepEqual(a.slang(w, 20, "vulgar"), b.slang(w, 20, "vulgar"), `slang ${w}`);
    assert.deepEqual(a.figures(w, 20), b.figures(w, 20), `figures ${w}`);
  }
  for (const p of ["hea", "bro", "z", "don", "'"]) assert.deepEqual(a.complete(p, 10), b.complete(p, 10), `complete ${p}`);
  assert.deepEqual(a.lineEndRhymes(QUERIES), b.lineEndRhymes(QUERIES));
  assert.deepEqual(a.stressPatterns(QUERIES), b.stressPatterns(QUERIES));
}

test("from the files, the engine rhymes without reading WordNet, and answers every lookup as the engine built in memory", () => {
  const inMemory = createWordEngine({ lexicon: "memory", reverseIndex: "memory", wordnet: wn });
  // Started as the service starts it (warmed), with a WordNet that fails when read.
  const unread = new Proxy({} as FullWordNet, { get: () => { throw new Error("WordNet was read"); } });
  const sound = createWordEngine({ lexicon: "file", lexiconFile: file, reverseIndex: "file", reverseIndexFile: reverseFile, wordnet: unread });
  sameAnswers(sound, inMemory, false);
  assert.throws(() => sound.synonyms("heart"), /WordNet was read/, "a thesaurus lookup is what reads it");
  // As the service starts it: WordNet's index searched in its table, its synsets read when needed.
  const fromFiles = createWordEngine({ lexicon: "file", lexiconFile: file, reverseIndex: "file", reverseIndexFile: reverseFile, wordnetIndexFile: wordnetFile });
  sameAnswers(fromFiles, inMemory, true);
});

test("a start reads the lexicon table only; WordNet's table and the reverse index are read by the first lookup that needs them", () => {
  const reads: string[] = [];
  const readFileSync = fs.readFileSync;
  const spy = ((p: fs.PathOrFileDescriptor, ...rest: unknown[]) => {
    reads.push(String(p));
    return (readFileSync as (...a: unknown[]) => unknown)(p, ...rest);
  }) as typeof fs.readFileSync;
  fs.readFileSync = spy;
  try {
    const engine = createWordEngine({ lexiconFile: file, reverseIndexFile: reverseFile, wordnetIndexFile: wordnetFile });
    engine.rhymes("heart", 20);
    engine.complete("hea", 5);
    const big = (p: string) => [file, reverseFile, wordnetFile].includes(p) || /data\.(noun|verb|adj|adv)$|index\.(noun|verb|adj|adv)$/.test(p);
    assert.deepEqual(reads.filter(big), [file], "started and rhymed");
    reads.length = 0;
    assert.ok(engine.adjectives("heart").includes("broken"));
    assert.deepEqual(reads.filter(big).sort(), [reverseFile, wordnetFile].sort(), "first adjectives");
    reads.length = 0;
    engine.adjectives("night");
    assert.deepEqual(reads.filter(big), [], "opened once");
  } finally {
    fs.readFileSync = readFileSync;
  }
});

test("a missing, foreign, stale or cut-off lexicon file is not used; the engine then builds it in memory", () => {
  const text = fs.readFileSync(file, "latin1");
  const variant = (name: string, body: string) => {
    const p = path.join(dir, name);
    fs.writeFileSync(p, body, "latin1");
    return p;
  };
  const stale = variant("stale.txt", text.replace(/^(\S+\t)[0-9a-f]{8}/, "$100000000"));
  const cases: Array<[string, string]> = [
    ["missing", path.join(dir, "absent.txt")],
    ["another fingerprint", stale],
    ["not a lexicon", variant("foreign.txt", `songloft-words-reverse-index${text.slice(text.indexOf("\t"))}`)],
    ["cut off at a line's end", variant("cut.txt", text.slice(0, text.indexOf("\n", text.length >> 1) + 1))],
    ["empty", variant("empty.txt", "")],
  ];
  for (const [name, p] of cases) assert.equal(openLexiconTable(p), null, name);
  assert.throws(() => createWordEngine({ lexicon: "file", lexiconFile: path.join(dir, "absent.txt"), warm: false, wordnet: wn }), /lexicon file is missing/);
  const fallback = createWordEngine({ lexiconFile: stale, warm: false, wordnet: wn });
  const inMemory = createWordEngine({ lexicon: "memory", warm: false, wordnet: wn });
  for (const w of ["love", "skrimble"]) assert.deepEqual(fallback.rhymes(w, 30), inMemory.rhymes(w, 30), w);
  // A current lexicon with WordNet's table missing or stale: the first thesaurus lookup reads
  // WordNet whole instead, and answers the same.
  const staleWordNet = variant("stale-wordnet.txt", fs.readFileSync(wordnetFile, "latin1").replace(/^(\S+\t)[0-9a-f]{8}/, "$100000000"));
  for (const wordnetIndexFile of [path.join(dir, "absent.txt"), staleWordNet]) {
    const engine = createWordEngine({ lexicon: "file", lexiconFile: file, reverseIndex: "file", reverseIndexFile: reverseFile, wordnetIndexFile, warm: false });
    for (const w of ["heart", "moon"]) {
      assert.deepEqual(engine.synonyms(w), inMemory.synonyms(w), `${wordnetIndexFile}: ${w}`);
      assert.deepEqual(engine.phrases(w, 20), inMemory.phrases(w, 20), `${wordnetIndexFile}: ${w}`);
    }
  }
  assert.equal(openWordNetIndex(staleWordNet), null);
  // A held-out run leaves words out of the dictionary, so it never takes the file's.
  const heldOut = createWordEngine({ lexiconFile: file, exclude: new Set(["nimble"]), warm: false, wordnet: wn });
  assert.equal(heldOut.pronounce("nimble")?.source, "rules");
  assert.equal(createWordEngine({ lexiconFile: file, warm: false, wordnet: wn }).pronounce("nimble")?.source, "cmu");
});

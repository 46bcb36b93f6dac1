// Writes the word engine's install-time files once, so that its start reads them in place
// instead of parsing the data packages: the lexicon table (build/lexicon.txt: pronunciations,
// offered words and phrases with their senses, rhyme lists, idiom and phrase indexes), WordNet's
// index (build/wordnet-index.txt) and the thesaurus's reverse index (build/reverse-index.txt). `make npm` runs it; the engine builds
// both in memory when a file is missing or was made from other data or code.
import fs from "node:fs";
import path from "node:path";
import { loadWordNet } from "../src/wordnet.js";
import { DEFAULT_INDEX_FILE, writeReverseIndex } from "../src/reverse.js";
import { DEFAULT_LEXICON_FILE, DEFAULT_WORDNET_INDEX_FILE, writeLexiconTable, writeWordNetIndex } from "../src/lexiconTable.js";

const file = process.argv[2] ?? DEFAULT_INDEX_FILE;
const lexiconFile = process.argv[3] ?? DEFAULT_LEXICON_FILE;
const wordnetFile = process.argv[4] ?? DEFAULT_WORDNET_INDEX_FILE;
const wn = loadWordNet();
let t0 = performance.now();
const lexicon = writeLexiconTable(wn, lexiconFile);
console.log(`[words] lexicon: ${lexicon.words} words, ${lexicon.lines} lines, ${(lexicon.bytes / 1024 / 1024).toFixed(1)} MB in ${((performance.now() - t0) / 1000).toFixed(1)} s -> ${lexiconFile}`);
t0 = performance.now();
const wordnet = writeWordNetIndex(wn, wordnetFile);
console.log(`[words] WordNet index: ${wordnet.lines} lemmas, ${(wordnet.bytes / 1024 / 1024).toFixed(1)} MB in ${((performance.now() - t0) / 1000).toFixed(1)} s -> ${wordnetFile}`);
// The table replaced the vocabulary file of earlier versions; a left-over one would only be shipped.
fs.rmSync(path.join(path.dirname(lexiconFile), "vocabulary.json"), { force: true });
t0 = performance.now();
const { lines, bytes } = writeReverseIndex(wn, file);
console.log(`[words] reverse index: ${lines} keys, ${(bytes / 1024 / 1024).toFixed(1)} MB in ${((performance.now() - t0) / 1000).toFixed(1)} s -> ${file}`);

// Writes the word engine's vocabulary (build/vocabulary.json) and reverse index (adjectives of
// nouns, words mentioned by definitions; build/reverse-index.txt) once, at install time, so the
// engine does not walk the frequency list and all of WordNet when it starts. `make npm` runs it;
// the engine works both out in memory when a file is missing or was made from other data.
import { loadWordNet } from "../src/wordnet.js";
import { DEFAULT_INDEX_FILE, writeReverseIndex } from "../src/reverse.js";
import { DEFAULT_VOCABULARY_FILE, writeVocabulary } from "../src/lexicon.js";

const file = process.argv[2] ?? DEFAULT_INDEX_FILE;
const vocabularyFile = process.argv[3] ?? DEFAULT_VOCABULARY_FILE;
const wn = loadWordNet();
let t0 = performance.now();
const vocab = writeVocabulary(wn, vocabularyFile);
console.log(`[words] vocabulary: ${vocab.words} words, ${(vocab.bytes / 1024 / 1024).toFixed(1)} MB in ${((performance.now() - t0) / 1000).toFixed(1)} s -> ${vocabularyFile}`);
t0 = performance.now();
const { lines, bytes } = writeReverseIndex(wn, file);
console.log(`[words] reverse index: ${lines} keys, ${(bytes / 1024 / 1024).toFixed(1)} MB in ${((performance.now() - t0) / 1000).toFixed(1)} s -> ${file}`);

// Writes the word engine's reverse index (adjectives of nouns, words mentioned by definitions)
// to build/reverse-index.txt, once at install time, so the engine does not walk all of WordNet
// when it starts. `make npm` runs it; the engine builds the index in memory when the file is
// missing or was made from other data.
import { loadWordNet } from "../src/wordnet.js";
import { DEFAULT_INDEX_FILE, writeReverseIndex } from "../src/reverse.js";

const file = process.argv[2] ?? DEFAULT_INDEX_FILE;
const t0 = performance.now();
const { lines, bytes } = writeReverseIndex(loadWordNet(), file);
console.log(`[words] reverse index: ${lines} keys, ${(bytes / 1024 / 1024).toFixed(1)} MB in ${((performance.now() - t0) / 1000).toFixed(1)} s -> ${file}`);

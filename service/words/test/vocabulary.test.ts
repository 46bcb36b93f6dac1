import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { loadWordNet } from "../src/wordnet.js";
import { computeVocabulary, loadLexicon, readDictionaryMap, readVocabulary, writeVocabulary } from "../src/lexicon.js";
import { createWordEngine } from "../src/index.js";

const wn = loadWordNet();
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-vocabulary-"));
const file = path.join(dir, "vocabulary.json");
writeVocabulary(wn, file);
process.on("exit", () => fs.rmSync(dir, { recursive: true, force: true }));

test("the lexicon made from the file is the one worked out in memory", () => {
  const saved = readVocabulary(file);
  assert.ok(saved, "a file just written is current");
  assert.deepEqual(saved, computeVocabulary(wn, readDictionaryMap()));
  const fromFile = loadLexicon(wn, { vocabulary: saved });
  const inMemory = loadLexicon(wn);
  // Order matters too: the rhyme index is built by walking the entries.
  assert.deepEqual([...fromFile.entries], [...inMemory.entries]);
  assert.deepEqual(fromFile.phrases, inMemory.phrases);
  assert.deepEqual(fromFile.sorted, inMemory.sorted);
  // Unknown words are pronounced from the analogy tails the file carries: one made-up word per tail.
  for (const w of ["skrimble", "zz", ...saved.tails.map(([tail]) => `skr${tail}`)]) {
    assert.deepEqual(fromFile.pronounce(w), inMemory.pronounce(w), w);
  }
  // A held-out run leaves words out of the vocabulary, so it never takes the file's.
  const heldOut = loadLexicon(wn, { vocabulary: saved, exclude: new Set(["nimble"]) });
  assert.ok(!heldOut.entries.has("nimble") && fromFile.entries.has("nimble"));
});

test("a missing, foreign, stale or cut-off vocabulary file is not used", () => {
  const text = fs.readFileSync(file, "utf8");
  const variant = (name: string, body: string) => {
    const p = path.join(dir, name);
    fs.writeFileSync(p, body);
    return p;
  };
  const cases: Array<[string, string]> = [
    ["missing", path.join(dir, "absent.json")],
    ["another fingerprint", variant("stale.json", text.replace(/"fingerprint":"[0-9a-f]{8}/, '"fingerprint":"00000000'))],
    ["not a vocabulary", variant("foreign.json", '{"offered":[],"phrases":[],"tails":[]}')],
    ["cut off", variant("cut.json", text.slice(0, Math.floor(text.length / 2)))],
    ["empty", variant("empty.json", "")],
  ];
  for (const [name, p] of cases) assert.equal(readVocabulary(p), null, name);
  assert.throws(() => createWordEngine({ vocabulary: "file", vocabularyFile: path.join(dir, "absent.json"), warm: false }), /vocabulary file is missing/);
});

test("the engine rhymes, completes and pronounces alike from the file and from memory", () => {
  const fromFile = createWordEngine({ vocabulary: "file", vocabularyFile: file, warm: false });
  const inMemory = createWordEngine({ vocabulary: "memory", warm: false });
  for (const w of ["love", "heart", "fire", "orange", "skrimble", "broken heart"]) {
    assert.deepEqual(fromFile.rhymes(w, 50), inMemory.rhymes(w, 50), w);
    assert.deepEqual(fromFile.multiSyllable(w, "auto", 30), inMemory.multiSyllable(w, "auto", 30), w);
  }
  for (const p of ["hea", "bro", "z"]) assert.deepEqual(fromFile.complete(p, 10), inMemory.complete(p, 10), p);
});

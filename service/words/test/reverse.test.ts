import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { loadWordNet } from "../src/wordnet.js";
import { buildReverse, openReverseIndex, writeReverseIndex } from "../src/reverse.js";
import { createWordEngine } from "../src/index.js";

const wn = loadWordNet();
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-reverse-"));
const file = path.join(dir, "reverse-index.txt");
writeReverseIndex(wn, file);
process.on("exit", () => fs.rmSync(dir, { recursive: true, force: true }));

test("the file answers every key as the index built in memory does, and nothing for keys it lacks", () => {
  const { adj, gloss } = buildReverse(wn);
  const index = openReverseIndex(file);
  assert.ok(index, "a file just written is current");
  for (const [noun, m] of adj) assert.deepEqual([...index.adjectives(noun)], [...m], noun);
  for (const [word, list] of gloss) assert.deepEqual(index.mentions(word), list, word);
  // Neighbours of real keys in the sort order, a prefix of a key, and a character Latin-1 lacks
  // (whose low byte is "a") must all miss.
  for (const miss of ["", "zzzzzz", "nigh", "a", "\u0161", "night\t", "aaaaa"]) {
    assert.deepEqual([...index.adjectives(miss)], [...(adj.get(miss) ?? [])], JSON.stringify(miss));
    assert.deepEqual(index.mentions(miss), gloss.get(miss) ?? [], JSON.stringify(miss));
  }
});

test("a missing, foreign, stale or cut-off file is not used", () => {
  const text = fs.readFileSync(file, "latin1");
  const variant = (name: string, body: string) => {
    const p = path.join(dir, name);
    fs.writeFileSync(p, body, "latin1");
    return p;
  };
  const cases: Array<[string, string]> = [
    ["missing", path.join(dir, "absent.txt")],
    ["another fingerprint", variant("stale.txt", text.replace(/^(\S+\t)[0-9a-f]{8}/, "$100000000"))],
    ["not an index", variant("foreign.txt", "hello\nworld\n")],
    ["cut off", variant("cut.txt", text.slice(0, Math.floor(text.length / 2)))],
    // Cut where a line ends, it still looks like an index: only its length gives it away.
    ["cut off at a line's end", variant("cut-line.txt", text.slice(0, text.indexOf("\n", text.length >> 1) + 1))],
    ["empty", variant("empty.txt", "")],
  ];
  for (const [name, p] of cases) assert.equal(openReverseIndex(p), null, name);
  assert.throws(() => createWordEngine({ reverseIndex: "file", reverseIndexFile: path.join(dir, "absent.txt"), warm: false }), /index file is missing/);
});

test("the engine gives the same adjectives and associations from the file as from memory", () => {
  const fromFile = createWordEngine({ reverseIndex: "file", reverseIndexFile: file, warm: false });
  const inMemory = createWordEngine({ reverseIndex: "memory", warm: false });
  for (const w of ["heart", "eyes", "night", "ocean", "guitar", "moon", "love", "road", "fire", "hearts", "size", "city", "rain"]) {
    assert.deepEqual(fromFile.adjectives(w), inMemory.adjectives(w), `adjectives of ${w}`);
    assert.deepEqual(fromFile.associations(w), inMemory.associations(w), `associations of ${w}`);
  }
  assert.ok(fromFile.adjectives("heart").includes("broken"));
});

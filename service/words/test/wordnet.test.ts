import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { tableWordNet } from "../src/wordnet.js";

// A data file in WordNet's layout: a licence header of lines starting with a space, then one
// synset per line whose first field is its own byte offset.
function dataFile(glosses: string[], lastLineBreak: boolean): { dir: string; offsets: number[] } {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "wordnet-test-"));
  let text = "  1 header line of the licence\n  2 another\n";
  const offsets: number[] = [];
  glosses.forEach((g, i) => {
    const offset = text.length;
    offsets.push(offset);
    const line = `${String(offset).padStart(8, "0")} 05 n 01 word${i} 0 001 @ 00001740 n 0000 | ${g}`;
    text += line + (i < glosses.length - 1 || lastLineBreak ? "\n" : "");
  });
  fs.writeFileSync(path.join(dir, "data.noun"), text, "latin1");
  return { dir, offsets };
}

const noIndex = { find: () => null, startingWith: () => [] };

test("synsets and glosses are read by their line's offset, whatever the line's length or place", () => {
  const long = `a very long gloss ${"and more ".repeat(3000)}end`;
  for (const lastLineBreak of [true, false]) {
    const { dir, offsets } = dataFile(["first meaning", long, "café in Latin-1; \"an example\"", "last meaning"], lastLineBreak);
    const wn = tableWordNet(noIndex, dir);
    assert.equal(wn.gloss("n", offsets[0]!), "first meaning");
    assert.equal(wn.gloss("n", offsets[1]!), long, "a line longer than one read");
    assert.equal(wn.gloss("n", offsets[2]!), "café in Latin-1; \"an example\"");
    assert.equal(wn.gloss("n", offsets[3]!), "last meaning", `last line, line break at the end: ${lastLineBreak}`);
    const s = wn.synset("n", offsets[1]!)!;
    assert.deepEqual([s.offset, s.words, s.pointers.length, s.gloss], [offsets[1], ["word1"], 1, long]);
    const size = fs.statSync(path.join(dir, "data.noun")).size;
    for (const bad of [0, offsets[0]! + 3, offsets[2]! - 1, size, size + 100, -5]) {
      assert.equal(wn.synset("n", bad), undefined, `offset ${bad} starts no line`);
      assert.equal(wn.gloss("n", bad), undefined, `offset ${bad} starts no line`);
    }
    fs.rmSync(dir, { recursive: true });
  }
});

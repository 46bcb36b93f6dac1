import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { openTable, writeTable, type TableLine } from "../src/table.js";

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-table-"));
process.on("exit", () => fs.rmSync(dir, { recursive: true, force: true }));

// Keys that sort close together: a key and its prefixes and extensions, an apostrophe (which
// sorts below letters), a space (phrases) and a Latin-1 letter.
const lines: TableLine[] = [
  ...["ab", "ab'", "abc", "a b", "abd", "b", "zz", "caf\u00e9"].map((key, i) => ({ section: "W", key, value: `w${i}` })),
  { section: "P", key: "ab", value: "p0\x1fp1" },
  { section: "W", key: "", value: "empty key" },
];
const file = path.join(dir, "t.txt");
writeTable(file, "test-table", "f1", lines);

test("every key is found with its own value, and its neighbours are not", () => {
  const t = openTable(file, "test-table", "f1");
  assert.ok(t);
  for (const l of lines) assert.equal(t.find(l.section, l.key), l.value, JSON.stringify(l));
  for (const miss of ["a", "abcd", "ab ", "ac", "zzz", "c", "b\t", "ab\tw0", "ab\n", "\u0161", "caf"]) assert.equal(t.find("W", miss), null, JSON.stringify(miss));
  assert.equal(t.find("P", "abc"), null, "a key of another section");
  assert.equal(t.find("Q", "ab"), null, "a section the file lacks");
});

test("keys with a prefix come in order, even while other searches run between them", () => {
  const t = openTable(file, "test-table", "f1")!;
  const got: string[] = [];
  for (const [key, value] of t.startingWith("W", "ab")) {
    // Each step searches again, as a caller looking up every completion would.
    assert.equal(t.find("W", key), value);
    assert.equal(t.find("W", "zz"), "w6");
    got.push(key);
  }
  assert.deepEqual(got, ["ab", "ab'", "abc", "abd"]);
  assert.deepEqual([...t.startingWith("W", "q")], []);
  assert.deepEqual([...t.startingWith("W", "\u0161")], []);
  assert.equal([...t.startingWith("W", "")].length, 9);
});

test("a file that is missing, cut off, made from something else or by another program is not opened", () => {
  const text = fs.readFileSync(file, "latin1");
  const variant = (name: string, body: string) => {
    const p = path.join(dir, name);
    fs.writeFileSync(p, body, "latin1");
    return p;
  };
  const cutAtLineEnd = text.slice(0, text.lastIndexOf("\n") + 1);
  // The last bytes say where the last lines start; pointing one of them a byte off breaks the table.
  const offByOne = Buffer.from(text, "latin1");
  offByOne[offByOne.length - 4 * 3]! += 1;
  const cases: Array<[string, string, string]> = [
    ["missing", path.join(dir, "absent.txt"), "f1"],
    ["cut at a line's end", variant("cut-line.txt", cutAtLineEnd), "f1"],
    ["cut inside a line", variant("cut.txt", text.slice(0, text.length - 3)), "f1"],
    ["longer than written", variant("long.txt", `${text}W\tzzz\textra\n`), "f1"],
    ["line starts damaged", variant("starts.txt", offByOne.toString("latin1")), "f1"],
    ["another fingerprint", file, "f2"],
    ["another program's", variant("foreign.txt", text.replace("test-table", "other-table")), "f1"],
    ["empty", variant("empty.txt", ""), "f1"],
  ];
  for (const [name, p, fingerprint] of cases) assert.equal(openTable(p, "test-table", fingerprint), null, name);
});

test("lines that could not be searched are refused when written", () => {
  const p = path.join(dir, "bad.txt");
  assert.throws(() => writeTable(p, "m", "f", [{ section: "W", key: "a", value: "1" }, { section: "W", key: "a", value: "2" }]), /written twice/);
  assert.throws(() => writeTable(p, "m", "f", [{ section: "W", key: "a\tb", value: "1" }]), /cannot hold/);
  assert.throws(() => writeTable(p, "m", "f", [{ section: "W", key: "a", value: "1\n2" }]), /cannot hold/);
  assert.throws(() => writeTable(p, "m", "f", [{ section: "W", key: "\u0161", value: "1" }]), /cannot hold/);
  assert.throws(() => writeTable(p, "m", "f", [{ section: "W", key: "a", value: "\u0161" }]), /cannot hold/);
  assert.ok(!fs.existsSync(p));
});

import { test } from "node:test";
import assert from "node:assert/strict";
import { backupFileContent, backupFileName, isBackupOf, parseBackupFileName, titleForFileName } from "../src/storage/backupFile.js";
import { backupsToRemove, retentionFrom } from "../src/storage/retention.js";
import { driveSegments } from "../src/storage/paths.js";

const AT = new Date("2026-03-04T05:06:07.089Z");
const song = { id: "song_1", title: "Blue Hour", lyrics: "la la\nlo", bpm: 96, key: "Am", genre: "Folk", metronomeSettings: { beats: 3 } };

test("a backup is a song file the app's import reads: metadata by the account's setting, no recordings", () => {
  const withMeta = JSON.parse(backupFileContent(song, { includeMetadata: true, at: AT }).toString("utf8"));
  assert.deepEqual(withMeta, {
    version: 1,
    format: "songloft-pro-song",
    exportedAt: "2026-03-04T05:06:07.089Z",
    song: { title: "Blue Hour", lyrics: "la la\nlo", bpm: 96, key: "Am", genre: "Folk", metronomeSettings: { beats: 3 } },
    recordings: [],
  });
  const bare = JSON.parse(backupFileContent({ ...song, metronomeSettings: null }, { includeMetadata: false, at: AT }).toString("utf8"));
  assert.deepEqual(bare.song, { title: "Blue Hour", lyrics: "la la\nlo" });
  const unset = JSON.parse(backupFileContent({ ...song, bpm: null, key: "", genre: null }, { includeMetadata: true, at: AT }).toString("utf8"));
  assert.deepEqual(Object.keys(unset.song), ["title", "lyrics", "metronomeSettings"], "unset fields are left out, not written empty");
  assert.match(backupFileContent(song, { includeMetadata: true, at: AT }).toString("utf8"), /^\{\n  "version": 1,/, "indented by two spaces");
});

test("file names: readable title, the song id, a sortable time; every provider accepts them", () => {
  const cases: [string, string][] = [
    ["Blue Hour", "Blue_Hour"],
    ['  What? "Now" / then: <a|b>*  ', "What_Now_then_ab"],
    ["...", "song"],
    ["", "song"],
    ["Café — ÿ 🎸", "Café_—_ÿ_🎸"],
    ["[draft] song", "draft_song"],
    ["line\none\ttab", "line_one_tab"],
  ];
  for (const [title, expected] of cases) assert.equal(titleForFileName(title), expected, JSON.stringify(title));
  assert.ok(Array.from(titleForFileName("x".repeat(500))).length <= 60);
  assert.ok(!titleForFileName(`${"a".repeat(59)}_b`).endsWith("_"), "a cut does not leave a trailing underscore");

  // File systems and drives limit a name to 255 bytes: the longest id with a title of four-byte characters must fit.
  const longest = backupFileName({ id: "i".repeat(128), title: "🎸".repeat(200) }, AT);
  assert.ok(Buffer.byteLength(longest) <= 255, `${Buffer.byteLength(longest)} bytes`);
  assert.ok(parseBackupFileName(longest));
  assert.ok(Buffer.byteLength(backupFileName({ id: "song_1", title: "é".repeat(200) }, AT)) <= 255);

  const name = backupFileName({ id: "song:42", title: "Blue Hour" }, AT);
  assert.equal(name, "Blue_Hour_[song~42]_2026-03-04T05-06-07-089Z.spro");
  assert.doesNotMatch(name, /[:<>"\\|?*]/);
  assert.deepEqual(parseBackupFileName(name), { fileId: "song~42", stamp: "2026-03-04T05-06-07-089Z" });
  assert.ok(isBackupOf(name, "song:42"));
  for (const other of ["notes.txt", "Blue_Hour_[song~42]_2026-03-04.spro", "Blue_Hour_[song~42]_2026-03-04T05-06-07-089Z.spro.bak"]) {
    assert.equal(parseBackupFileName(other), null, other);
  }
});

test("one song's backups never match another's, whatever the titles", () => {
  // Ids cannot hold brackets, so the last "[" of a name starts the id, whatever the title holds.
  const a = backupFileName({ id: "c", title: "a [b] x" }, AT);
  const b = backupFileName({ id: "b--c", title: "a" }, AT);
  assert.ok(isBackupOf(a, "c") && !isBackupOf(a, "b--c"));
  assert.ok(isBackupOf(b, "b--c") && !isBackupOf(b, "c"));
});

test("retention keeps the newest backups of one song and touches nothing else", () => {
  const at = (i: number) => new Date(Date.UTC(2026, 0, 1, 0, 0, i));
  const mine = [3, 1, 4, 0, 2].map((i) => ({ name: backupFileName({ id: "s1", title: i % 2 ? "Old title" : "New title" }, at(i)), ref: `m${i}` }));
  const others = [
    { name: backupFileName({ id: "s2", title: "Other" }, at(0)), ref: "o1" },
    { name: "my notes.txt", ref: "o2" },
    { name: "Old_title_[s1]_garbage.spro", ref: "o3" },
  ];
  const files = [...mine, ...others];
  const cases: [number, string[]][] = [
    [5, []],
    [10, []],
    [3, ["m1", "m0"]],
    [1, ["m3", "m2", "m1", "m0"]],
    [0, ["m3", "m2", "m1", "m0"]],
  ];
  for (const [keep, removed] of cases) {
    assert.deepEqual(backupsToRemove(files, "s1", keep).map((f) => f.ref), removed, `keep ${keep}`);
  }
  assert.deepEqual(backupsToRemove(files, "s2", 1), []);
  assert.deepEqual(backupsToRemove(files, "nobody", 1), []);
});

test("the retention count comes from the account's sync preferences, within 1 to 100", () => {
  const cases: [unknown, number][] = [[undefined, 30], [1, 1], [100, 100], [0, 30], [101, 30], [2.5, 30], ["5", 30], [7, 7]];
  for (const [v, expected] of cases) assert.equal(retentionFrom({ backupRetentionCount: v }), expected, String(v));
});

test("drive paths: root spellings, nested folders, and what is refused", () => {
  for (const root of [undefined, "", "/", "//"]) assert.deepEqual(driveSegments(root), []);
  assert.deepEqual(driveSegments("/Songs/2026 demos/"), ["Songs", "2026 demos"]);
  assert.deepEqual(driveSegments("Songs"), ["Songs"]);
  for (const bad of ["/a/../b", "./a", "/a/\u0000", "/ a", "/" + "x".repeat(256)]) {
    assert.throws(() => driveSegments(bad), (e: Error & { code?: string }) => e.code === "BAD_REQUEST", bad);
  }
});

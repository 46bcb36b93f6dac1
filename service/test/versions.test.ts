import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startTestService, rpcError, newSongId, type TestService } from "./helpers.js";

let t: TestService;
before(async () => {
  t = await startTestService();
});
after(() => t.close());

const prefs = (over: Record<string, unknown> = {}) => ({ maxVersionsPerSong: 50, autoPrune: true, minCharDiffForVersion: 25, minSecondsBetweenVersions: 60, ...over });

test("a save records a version when enough characters changed or enough time passed", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  await api.song.create.mutate({ id, title: "Gates", lyrics: "verse one" });
  const count = async () => (await api.song.listVersions.query({ songId: id, limit: 100 })).items.length;
  assert.equal(await count(), 1, "the first save is version 1");

  const save = (lyrics: string, over?: Record<string, unknown>, title?: string) =>
    api.song.update.mutate({ id, data: { lyrics, ...(title ? { title } : {}) }, versionPreferences: prefs(over) });
  await save("verse one!");
  assert.equal(await count(), 1, "a small change within a minute is not a version");
  await save("verse one!", {}, "Renamed");
  assert.equal(await count(), 1, "a title change alone is not a version");
  await save("verse one!\nand a whole new line of lyrics here");
  assert.equal(await count(), 2, "25 or more characters is a version");
  await save("verse one!\nand a whole new line of lyrics here.");
  assert.equal(await count(), 2);
  t.clock.offset = 61_000;
  try {
    await save("verse one!\nand a whole new line of lyrics here..");
    assert.equal(await count(), 3, "after a minute any change is a version");
  } finally {
    t.clock.offset = 0;
  }
  await save("x", { minCharDiffForVersion: 0 });
  assert.equal(await count(), 4, "a character gate of 0 always records");
  await save("xy", { minCharDiffForVersion: 1000, minSecondsBetweenVersions: 0 });
  assert.equal(await count(), 5, "a time gate of 0 always records");
  await save("xy", { minCharDiffForVersion: 0 });
  assert.equal(await count(), 5, "unchanged lyrics are never a new version");

  const list = await api.song.listVersions.query({ songId: id, limit: 2 });
  assert.equal(list.hasMore, true);
  assert.deepEqual(list.items.map((v) => v.versionNumber), [5, 4]);
  assert.deepEqual(list.items[1]!.changes.summary, { addedLines: 1, removedLines: 2 });
});

test("pruning keeps the newest versions and spares pinned and timestamped ones, which do not count", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  await api.song.create.mutate({ id, title: "Prune", lyrics: "v1" });
  const all = async () => (await api.song.listVersions.query({ songId: id, limit: 100 })).items;
  const save = (lyrics: string, over?: Record<string, unknown>) =>
    api.song.update.mutate({ id, data: { lyrics }, versionPreferences: prefs({ minCharDiffForVersion: 0, ...over }) });
  await save("v2");
  const project = await api.project.create.mutate({ name: "Pins", type: "album" });
  await api.project.addSong.mutate({ projectId: project.id, songId: id });
  const v1 = (await all()).find((v) => v.versionNumber === 1)!;
  const v2 = (await all()).find((v) => v.versionNumber === 2)!;
  await api.project.setPinnedVersion.mutate({ projectId: project.id, songId: id, versionId: v1.id });
  await api.timestamp.create.mutate({ songId: id, versionId: v2.id });

  for (const l of ["v3", "v4", "v5", "v6"]) await save(l, { autoPrune: false, maxVersionsPerSong: 2 });
  assert.equal((await all()).length, 6, "without auto-prune nothing goes");
  await save("v7", { maxVersionsPerSong: 2 });
  const left = await all();
  assert.deepEqual(left.map((v) => v.lyrics), ["v7", "v6", "v2", "v1"]);
  assert.deepEqual(left.find((v) => v.versionNumber === 1)!.pinnedInProjects, [{ projectId: project.id, projectName: "Pins" }]);
  assert.ok(left.find((v) => v.versionNumber === 2)!.timestampedAt instanceof Date);
  await save("v8", { maxVersionsPerSong: 0 });
  assert.equal((await all()).length, 5, "0 keeps all");
});

test("restore makes the old lyrics current as a new version and reaches the change feed", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  await api.song.create.mutate({ id, title: "Restore", lyrics: "first draft" });
  await api.song.update.mutate({ id, data: { lyrics: "second draft" }, versionPreferences: prefs({ minCharDiffForVersion: 0 }) });
  const cursor = (await api.song.listChangedSince.query({ cursor: null })).nextCursor;
  const restored = await api.song.restoreVersion.mutate({ songId: id, versionNumber: 1 });
  assert.equal(restored.lyrics, "first draft");
  const versions = (await api.song.listVersions.query({ songId: id, limit: 10 })).items;
  assert.deepEqual(versions.map((v) => [v.versionNumber, v.lyrics]), [[3, "first draft"], [2, "second draft"], [1, "first draft"]]);
  const feed = await api.song.listChangedSince.query({ cursor });
  assert.deepEqual(feed.changed.map((s) => s.lyrics), ["first draft"]);
  assert.equal((await rpcError(api.song.restoreVersion.mutate({ songId: id, versionNumber: 9 }))).code, "NOT_FOUND");
});

test("delete version: clears its pins; the newest and timestamped versions stay", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  await api.song.create.mutate({ id, title: "Del", lyrics: "a" });
  for (const l of ["b", "c"]) await api.song.update.mutate({ id, data: { lyrics: l }, versionPreferences: prefs({ minCharDiffForVersion: 0 }) });
  const versions = (await api.song.listVersions.query({ songId: id, limit: 10 })).items;
  const [v3, v2, v1] = versions;
  const project = await api.project.create.mutate({ name: "Del pins", type: "ep" });
  await api.project.setSongs.mutate({ projectId: project.id, songIds: [id] });
  await api.project.setPinnedVersion.mutate({ projectId: project.id, songId: id, versionId: v2!.id });
  await api.timestamp.create.mutate({ songId: id, versionId: v1!.id });

  assert.equal((await rpcError(api.song.deleteVersion.mutate({ songId: id, versionNumber: v3!.versionNumber }))).code, "BAD_REQUEST");
  const stamped = await rpcError(api.song.deleteVersion.mutate({ songId: id, versionNumber: 1 }));
  assert.equal(stamped.code, "FORBIDDEN");
  assert.equal(stamped.message, "A timestamped version cannot be deleted.");
  await api.song.deleteVersion.mutate({ songId: id, versionNumber: 2 });
  const p = await api.project.getById.query({ id: project.id });
  assert.equal(p.songs[0]!.membership.pinnedVersionId, null);
  assert.deepEqual((await api.song.listVersions.query({ songId: id, limit: 10 })).items.map((v) => v.versionNumber), [3, 1]);
  assert.equal((await rpcError(api.song.deleteVersion.mutate({ songId: id, versionNumber: 2 }))).code, "NOT_FOUND");
});

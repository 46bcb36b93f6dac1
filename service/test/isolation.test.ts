import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startTestService, rpcError, newSongId, type TestService } from "./helpers.js";

let t: TestService;
before(async () => {
  t = await startTestService();
});
after(() => t.close());

test("account B can neither read nor change anything of account A, even knowing every id", async () => {
  const a = await t.signUp();
  const b = await t.signUp();
  const songId = newSongId();
  const binnedId = newSongId();
  await a.api.song.create.mutate({ id: songId, title: "A's song", lyrics: "private" });
  await a.api.song.create.mutate({ id: binnedId, title: "A's binned", lyrics: "" });
  await a.api.song.delete.mutate({ id: binnedId });
  const version = (await a.api.song.listVersions.query({ songId, limit: 1 })).items[0]!;
  const project = await a.api.project.create.mutate({ name: "A's project", type: "album" });
  await a.api.project.addSong.mutate({ projectId: project.id, songId });
  const binnedProject = await a.api.project.create.mutate({ name: "A's binned project", type: "ep" });
  await a.api.project.delete.mutate({ id: binnedProject.id });
  const stamp = await a.api.timestamp.create.mutate({ songId, versionId: version.id });
  const word = await a.api.wordbank.create.mutate({ word: "secret" });
  await a.api.user.updatePreferences.mutate({ general: { trashEnabled: true } });

  // Lists show B nothing of A.
  assert.deepEqual(await b.api.song.list.query(), []);
  assert.deepEqual((await b.api.song.listChangedSince.query({ cursor: null })).changed, []);
  assert.deepEqual(await b.api.project.list.query(), []);
  assert.deepEqual((await b.api.trash.list.query()).items, []);
  assert.deepEqual((await b.api.timestamp.list.query()).items, []);
  assert.deepEqual(await b.api.wordbank.list.query(), []);
  assert.equal((await b.api.user.getProfile.query()).preferences, null);
  const exported = JSON.stringify(await b.api.user.exportMyData.query());
  for (const secret of [songId, project.id, "private", "secret", stamp.id]) assert.ok(!exported.includes(secret), secret);

  // Every call by id answers as if the thing did not exist.
  const attempts: Array<[string, () => Promise<unknown>]> = [
    ["song.get", () => b.api.song.get.query({ id: songId })],
    ["song.update", () => b.api.song.update.mutate({ id: songId, data: { lyrics: "hijacked" } })],
    ["song.delete", () => b.api.song.delete.mutate({ id: songId })],
    ["song.listVersions", () => b.api.song.listVersions.query({ songId, limit: 10 })],
    ["song.restoreVersion", () => b.api.song.restoreVersion.mutate({ songId, versionNumber: 1 })],
    ["song.deleteVersion", () => b.api.song.deleteVersion.mutate({ songId, versionNumber: 1 })],
    ["trash.restoreSong", () => b.api.trash.restoreSong.mutate({ id: binnedId })],
    ["trash.purgeSong", () => b.api.trash.purgeSong.mutate({ id: binnedId })],
    ["trash.restoreProject", () => b.api.trash.restoreProject.mutate({ id: binnedProject.id })],
    ["trash.purgeProject", () => b.api.trash.purgeProject.mutate({ id: binnedProject.id })],
    ["project.getById", () => b.api.project.getById.query({ id: project.id })],
    ["project.update", () => b.api.project.update.mutate({ id: project.id, baseUpdatedAt: project.updatedAt, data: { name: "mine" } })],
    ["project.delete", () => b.api.project.delete.mutate({ id: project.id })],
    ["project.setSongs", () => b.api.project.setSongs.mutate({ projectId: project.id, songIds: [] })],
    ["project.addSong", () => b.api.project.addSong.mutate({ projectId: project.id, songId })],
    ["project.removeSong", () => b.api.project.removeSong.mutate({ projectId: project.id, songId })],
    ["project.reorder", () => b.api.project.reorder.mutate({ projectId: project.id, orderedSongIds: [songId] })],
    ["project.setPinnedVersion", () => b.api.project.setPinnedVersion.mutate({ projectId: project.id, songId, versionId: version.id })],
    ["timestamp.get", () => b.api.timestamp.get.query({ id: stamp.id })],
    ["timestamp.create", () => b.api.timestamp.create.mutate({ songId, versionId: version.id })],
    ["wordbank.delete", () => b.api.wordbank.delete.mutate({ id: word.id })],
    ["wordbank.create linked", () => b.api.wordbank.create.mutate({ word: "w", linkedSongId: songId })],
    ["song.create into A's project", () => b.api.song.create.mutate({ id: newSongId(), title: "x", lyrics: "", projectId: project.id })],
  ];
  for (const [name, call] of attempts) {
    assert.equal((await rpcError(call())).code, "NOT_FOUND", name);
  }
  // B's own project cannot take in or pin A's song or version.
  const own = await b.api.project.create.mutate({ name: "B's", type: "album" });
  assert.equal((await rpcError(b.api.project.setSongs.mutate({ projectId: own.id, songIds: [songId] }))).code, "NOT_FOUND");
  assert.equal((await rpcError(b.api.project.addSong.mutate({ projectId: own.id, songId }))).code, "NOT_FOUND");
  // Taking A's song id for a new song is refused without touching A's song.
  assert.equal((await rpcError(b.api.song.create.mutate({ id: songId, title: "A's song", lyrics: "private" }))).code, "CONFLICT");
  assert.equal((await b.api.trash.empty.mutate()).purged, 0);
  assert.equal((await b.api.trash.purgeExpired.mutate()).purged, 0);

  // And A's things are exactly as they were.
  const song = await a.api.song.get.query({ id: songId });
  assert.equal(song.lyrics, "private");
  assert.deepEqual(song.projectIds, [project.id]);
  assert.equal((await a.api.song.listVersions.query({ songId, limit: 10 })).items.length, 1);
  assert.equal((await a.api.trash.list.query()).count, 2);
  assert.equal((await a.api.project.getById.query({ id: project.id })).name, "A's project");
  assert.equal((await a.api.wordbank.list.query()).length, 1);
  assert.equal((await a.api.timestamp.list.query()).items.length, 1);
});

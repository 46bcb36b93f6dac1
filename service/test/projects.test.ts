import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startTestService, rpcError, newSongId, type TestService } from "./helpers.js";

let t: TestService;
before(async () => {
  t = await startTestService();
});
after(() => t.close());

const cover = { kind: "gradient" as const, gradientFrom: "#9d4edd", gradientTo: "#5a189a", angle: 135, glyph: "🎵" };

async function songs(api: Awaited<ReturnType<TestService["signUp"]>>["api"], n: number) {
  const ids: string[] = [];
  for (let i = 0; i < n; i++) {
    const id = newSongId();
    await api.song.create.mutate({ id, title: `Song ${i + 1}`, lyrics: `lyrics ${i + 1}` });
    ids.push(id);
  }
  return ids;
}

test("create, list and update with name and staleness conflicts", async () => {
  const { api } = await t.signUp();
  const p = await api.project.create.mutate({ name: "  First Album ", type: "album", description: "d", targetCount: 12, cover });
  assert.equal(p.name, "First Album");
  assert.equal(p.status, "active");
  const dup = await rpcError(api.project.create.mutate({ name: "first album", type: "ep" }));
  assert.deepEqual(dup, { code: "CONFLICT", message: "DUPLICATE_NAME" });
  const other = await api.project.create.mutate({ name: "Second", type: "book" });
  const list = await api.project.list.query();
  assert.deepEqual(list.map((x) => [x.name, x.songCount]), [["First Album", 0], ["Second", 0]]);
  assert.deepEqual(list[0]!.cover, cover);

  const renamed = await api.project.update.mutate({ id: p.id, baseUpdatedAt: p.updatedAt.toISOString(), data: { name: "Renamed", description: null, targetCount: null } });
  assert.equal(renamed.description, null);
  assert.equal(renamed.targetCount, null);
  assert.deepEqual(await rpcError(api.project.update.mutate({ id: p.id, baseUpdatedAt: p.updatedAt.toISOString(), data: { cover } })), { code: "CONFLICT", message: "STALE_WRITE" });
  assert.deepEqual(
    await rpcError(api.project.update.mutate({ id: other.id, baseUpdatedAt: other.updatedAt, data: { name: "RENAMED" } })),
    { code: "CONFLICT", message: "DUPLICATE_NAME" },
  );
  for (const bad of [{ targetCount: 0 }, { targetCount: 501 }, { name: "x".repeat(121) }, { description: "x".repeat(2001) }, { cover: { ...cover, gradientFrom: "red" } }]) {
    assert.equal((await rpcError(api.project.update.mutate({ id: p.id, baseUpdatedAt: renamed.updatedAt, data: bad as any }))).code, "BAD_REQUEST");
  }
  assert.equal((await rpcError(api.project.getById.query({ id: "prj_nope" }))).code, "NOT_FOUND");
});

test("members: set, add, remove, reorder and pins; songs carry their project links", async () => {
  const { api } = await t.signUp();
  const [a, b, c, d] = await songs(api, 4);
  const p = await api.project.create.mutate({ name: "Order", type: "setlist" });
  await api.project.setSongs.mutate({ projectId: p.id, songIds: [a!, b!, c!] });
  await api.project.addSong.mutate({ projectId: p.id, songId: d! });
  await api.project.reorder.mutate({ projectId: p.id, orderedSongIds: [d!, c!, b!, a!] });
  assert.deepEqual(await rpcError(api.project.reorder.mutate({ projectId: p.id, orderedSongIds: [d!, c!, b!] })), { code: "CONFLICT", message: "STALE_WRITE" });
  assert.equal((await rpcError(api.project.setSongs.mutate({ projectId: p.id, songIds: [a!, a!] }))).code, "BAD_REQUEST");

  const version = (await api.song.listVersions.query({ songId: c!, limit: 1 })).items[0]!;
  await api.project.setPinnedVersion.mutate({ projectId: p.id, songId: c!, versionId: version.id });
  const other = (await api.song.listVersions.query({ songId: a!, limit: 1 })).items[0]!;
  assert.equal((await rpcError(api.project.setPinnedVersion.mutate({ projectId: p.id, songId: c!, versionId: other.id }))).code, "NOT_FOUND");
  await api.project.removeSong.mutate({ projectId: p.id, songId: b! });

  const full = await api.project.getById.query({ id: p.id });
  assert.deepEqual(full.songs.map((s) => [s.song.title, s.membership.position]), [["Song 4", 0], ["Song 3", 1], ["Song 1", 2]]);
  assert.deepEqual(full.songs[1]!.membership.pinnedVersion, { id: version.id, versionNumber: 1, lyrics: "lyrics 3" });
  const listed = await api.song.list.query();
  assert.deepEqual(listed.find((s) => s.id === c)!.projectLinks, [{ projectId: p.id, pinnedVersionId: version.id }]);
  assert.deepEqual(listed.find((s) => s.id === b)!.projectIds, []);

  // A binned song leaves the project's list and comes back with its place on restore.
  await api.song.delete.mutate({ id: c! });
  assert.equal((await api.project.list.query())[0]!.songCount, 2);
  await api.trash.restoreSong.mutate({ id: c! });
  assert.equal((await api.project.getById.query({ id: p.id })).songs.length, 3);

  // A new song can be created straight into a project.
  const e = newSongId();
  const created = await api.song.create.mutate({ id: e, title: "Fresh", lyrics: "", projectId: p.id });
  assert.deepEqual(created.projectIds, [p.id]);
  assert.equal((await api.project.getById.query({ id: p.id })).songs.at(-1)!.song.id, e);
});

test("deleting a project bins it without touching its songs; names free up", async () => {
  const { api } = await t.signUp();
  const [a] = await songs(api, 1);
  const p = await api.project.create.mutate({ name: "Gone", type: "mixtape" });
  await api.project.addSong.mutate({ projectId: p.id, songId: a! });
  assert.equal((await api.project.delete.mutate({ id: p.id })).trashed, true);
  assert.equal((await api.song.list.query()).length, 1);
  const bin = await api.trash.list.query();
  assert.deepEqual(bin.items.map((i) => [i.type, i.name, "songCount" in i ? i.songCount : null]), [["project", "Gone", 1]]);
  const again = await api.project.create.mutate({ name: "Gone", type: "album" });
  assert.deepEqual(await rpcError(api.trash.restoreProject.mutate({ id: p.id })), { code: "CONFLICT", message: "DUPLICATE_NAME" });
  await api.project.delete.mutate({ id: again.id });
  await api.trash.purgeProject.mutate({ id: again.id });
  await api.trash.restoreProject.mutate({ id: p.id });
  assert.equal((await api.project.getById.query({ id: p.id })).songs.length, 1);
  await api.user.patchPreferences.mutate({ general: { trashEnabled: false } });
  assert.equal((await api.project.delete.mutate({ id: p.id })).trashed, false);
  assert.equal((await api.trash.list.query()).count, 0);
  assert.equal((await api.song.list.query()).length, 1);
});

test("bundle import: positions in order, pinned takes, and its limits", async () => {
  const { api } = await t.signUp();
  const entry = (position: number, title: string, pinned?: string) => ({
    position,
    song: { title, lyrics: `${title} now`, bpm: 100 },
    ...(pinned !== undefined ? { pinned: { versionLabel: "Version 2", lyrics: pinned } } : {}),
  });
  const res = await api.project.importBundle.mutate({
    project: { name: "Imported", type: "album", cover },
    entries: [entry(5, "Five"), entry(2, "Two", "Two back then"), entry(9, "Nine", "Nine now")],
  });
  assert.deepEqual(res.songs.map((s) => s.position), [2, 5, 9]);
  const p = await api.project.getById.query({ id: res.projectId });
  assert.deepEqual(p.songs.map((s) => [s.song.title, s.membership.position, s.song.id]), [
    ["Two", 0, res.songs[0]!.createdSongId],
    ["Five", 1, res.songs[1]!.createdSongId],
    ["Nine", 2, res.songs[2]!.createdSongId],
  ]);
  assert.equal(p.songs[0]!.membership.pinnedVersion!.lyrics, "Two back then");
  assert.equal(p.songs[0]!.song.lyrics, "Two now");
  assert.equal(p.songs[2]!.membership.pinnedVersion!.versionNumber, 1);
  const second = await api.project.importBundle.mutate({ project: { name: "imported", type: "album" }, entries: [] });
  assert.equal(second.name, "imported (2)");

  const before = (await api.song.list.query()).length;
  const tooMany = Array.from({ length: 501 }, (_, i) => entry(i, `S${i}`));
  assert.equal((await rpcError(api.project.importBundle.mutate({ project: { name: "Big", type: "album" }, entries: tooMany }))).code, "BAD_REQUEST");
  const dupes = await rpcError(api.project.importBundle.mutate({ project: { name: "Dupes", type: "album" }, entries: [entry(1, "A"), entry(1, "B")] }));
  assert.match(dupes.message, /positions must be unique/);
  const badSong = await rpcError(api.project.importBundle.mutate({ project: { name: "Bad", type: "album" }, entries: [entry(0, "ok"), { position: 1, song: { title: "", lyrics: "" } }] }));
  assert.equal(badSong.code, "BAD_REQUEST");
  const heavy = Array.from({ length: 9 }, (_, i) => ({ position: i, song: { title: `Long ${i}`, lyrics: "la ".repeat(333_333) } }));
  const tooLong = await rpcError(api.project.importBundle.mutate({ project: { name: "Heavy", type: "album" }, entries: heavy }));
  assert.equal(tooLong.code, "BAD_REQUEST");
  assert.match(tooLong.message, /at most 8,000,000 characters of lyrics in all/);
  assert.equal((await api.song.list.query()).length, before, "a refused bundle creates nothing");
  assert.equal((await api.project.list.query()).length, 2);
});

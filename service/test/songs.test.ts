import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startTestService, rpcError, newSongId, type TestService } from "./helpers.js";

let t: TestService;
before(async () => {
  t = await startTestService();
});
after(() => t.close());

test("create keeps the client's id; update answers the stored song; a repeated create is harmless", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  const input = { id, title: "First", lyrics: "line", bpm: 96, key: "Am", genre: "folk", metronomeSettings: { bpm: 96, accents: [1, 0, 0, 0] } };
  const created = await api.song.create.mutate(input);
  assert.equal(created.id, id);
  assert.deepEqual(created.metronomeSettings, input.metronomeSettings);
  assert.deepEqual(created.projectIds, []);
  assert.equal((await api.song.create.mutate(input)).updatedAt.getTime(), created.updatedAt.getTime());

  const updated = await api.song.update.mutate({ id, data: { lyrics: "line\nmore", bpm: null }, baseUpdatedAt: created.updatedAt.toISOString() });
  assert.equal(updated.lyrics, "line\nmore");
  assert.equal(updated.bpm, null);
  assert.equal(updated.key, "Am");
  assert.ok(updated.updatedAt > created.updatedAt);
  assert.equal("conflict" in updated, false);
  assert.equal((await rpcError(api.song.update.mutate({ id: newSongId(), data: { title: "x" } }))).code, "NOT_FOUND");
  assert.deepEqual((await api.song.get.query({ id })).lyrics, "line\nmore");
});

test("a create repeated after its answer was lost counts as applied, and never overwrites a later write", async () => {
  const own = await t.signUp();
  const other = await t.signUp();
  const versions = async (id: string) => (await own.api.song.listVersions.query({ songId: id, limit: 50 })).items.map((v) => v.lyrics);
  const create = (id: string, lyrics: string) => own.api.song.create.mutate({ id, title: "Lost answer", lyrics });

  // Unchanged since the first create: the edits folded into the retry are the newest content.
  const untouched = newSongId();
  const first = await create(untouched, "first draft");
  await t.restart();
  const retried = await create(untouched, "first draft\nand the line typed while offline");
  assert.equal("conflict" in retried, false);
  assert.equal(retried.lyrics, "first draft\nand the line typed while offline");
  assert.ok(retried.updatedAt > first.updatedAt);
  assert.equal(retried.createdAt.getTime(), first.createdAt.getTime());
  const pulled = await other.api.song.listChangedSince.query({ cursor: null });
  assert.deepEqual(pulled.changed, [], "another account sees nothing of it");
  const feed = await own.api.song.listChangedSince.query({ cursor: null });
  assert.equal(feed.changed.find((s) => s.id === untouched)?.lyrics, retried.lyrics, "other devices pull the retried content");
  // The client's following update, based on the answer, goes through.
  const next = await own.api.song.update.mutate({ id: untouched, data: { lyrics: "third" }, baseUpdatedAt: retried.updatedAt });
  assert.equal(next.conflict, undefined);
  assert.equal(next.lyrics, "third");

  // Another device wrote after the create: the stored song stands, the retry's content is kept in the history.
  const edited = newSongId();
  await create(edited, "v1");
  const elsewhere = await own.api.song.update.mutate({ id: edited, data: { lyrics: "written on the laptop" }, versionPreferences: { minCharDiffForVersion: 0, minSecondsBetweenVersions: 0 } });
  const late = await create(edited, "v1 plus the phone's edit");
  assert.equal(late.lyrics, "written on the laptop");
  assert.equal(late.updatedAt.getTime(), elsewhere.updatedAt.getTime());
  assert.equal(late.conflictOutcome, "keep-server");
  assert.ok(late.conflict);
  const history = await versions(edited);
  assert.equal(history[0], "written on the laptop", "the newest version is still what the song shows");
  assert.ok(history.includes("v1 plus the phone's edit"));
  await create(edited, "v1 plus the phone's edit");
  assert.equal((await versions(edited)).length, history.length, "a second retry adds nothing");
  const retitled = await own.api.song.create.mutate({ id: edited, title: "Renamed on the phone", lyrics: "v1" });
  assert.equal(retitled.title, "Lost answer");
  assert.ok(retitled.conflict);
  const titles = (await own.api.song.listVersions.query({ songId: edited, limit: 50 })).items.map((v) => v.title);
  assert.ok(titles.includes("Renamed on the phone"), "a title-only edit is kept too");
  assert.equal(titles[0], "Lost answer");

  // Trashed on another device: it stays in Recently Deleted, with the retry's content in its history.
  const binned = newSongId();
  await create(binned, "before the bin");
  await own.api.song.delete.mutate({ id: binned });
  const intoBin = await create(binned, "edited before the bin");
  assert.ok(intoBin.deletedAt);
  assert.equal(intoBin.lyrics, "before the bin");
  assert.equal(intoBin.conflictOutcome, "keep-server");
  assert.deepEqual((await own.api.trash.list.query()).items.map((i) => i.id), [binned]);
  assert.ok((await versions(binned)).includes("edited before the bin"));
  const sameIntoBin = await create(binned, "before the bin");
  assert.ok(sameIntoBin.deletedAt && !sameIntoBin.conflict);

  // An id held by another account is refused as before, whatever the content.
  for (const lyrics of ["third", "anything"]) {
    assert.deepEqual(await rpcError(other.api.song.create.mutate({ id: untouched, title: "Lost answer", lyrics })), {
      code: "CONFLICT",
      message: "A song with this id already exists.",
    });
  }
  assert.equal((await own.api.song.get.query({ id: untouched })).lyrics, "third");
});

test("a stale update is a conflict; newest edit wins and both edits stay in the history", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  const v0 = await api.song.create.mutate({ id, title: "Song", lyrics: "original" });
  const base = v0.updatedAt.toISOString();
  const deviceA = await api.song.update.mutate({ id, data: { lyrics: "edit from A" }, baseUpdatedAt: base, editedAt: new Date(v0.updatedAt.getTime() + 5) });

  // Device B edited offline before A's edit reached the service.
  const older = await api.song.update.mutate({ id, data: { lyrics: "older edit from B" }, baseUpdatedAt: base, editedAt: new Date(v0.updatedAt.getTime() + 1) });
  assert.ok(older.conflict);
  assert.equal(older.conflictOutcome, "keep-server");
  assert.equal(older.lyrics, "edit from A");
  assert.equal(older.updatedAt.getTime(), deviceA.updatedAt.getTime());

  const newer = await api.song.update.mutate({ id, data: { lyrics: "newer edit from B" }, baseUpdatedAt: base, editedAt: new Date(Date.now() + 60_000) });
  assert.equal(newer.conflictOutcome, "apply-incoming");
  assert.equal(newer.lyrics, "newer edit from B");

  // The losing edit pushed again (its answer was lost) is not recorded twice.
  await api.song.update.mutate({ id, data: { lyrics: "older edit from B" }, baseUpdatedAt: base, editedAt: new Date(v0.updatedAt.getTime() + 1) });
  const versions = (await api.song.listVersions.query({ songId: id, limit: 50 })).items.map((v) => v.lyrics);
  assert.equal(versions.filter((l) => l === "older edit from B").length, 1);
  for (const l of ["edit from A", "older edit from B", "newer edit from B"]) assert.ok(versions.includes(l), l);
  assert.equal(versions[0], "newer edit from B", "the newest version is the song's present");

  // With the other policies the edit time does not matter.
  await api.user.patchPreferences.mutate({ sync: { conflictResolution: "remote-wins" } });
  const kept = await api.song.update.mutate({ id, data: { lyrics: "late" }, baseUpdatedAt: base, editedAt: new Date(Date.now() + 3_600_000) });
  assert.equal(kept.conflictOutcome, "keep-server");
  await api.user.patchPreferences.mutate({ sync: { conflictResolution: "local-wins" } });
  const won = await api.song.update.mutate({ id, data: { lyrics: "mine" }, baseUpdatedAt: base, editedAt: new Date(0) });
  assert.equal(won.conflictOutcome, "apply-incoming");
});

test("delete goes to Recently Deleted and back; with trash off it purges", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  await api.song.create.mutate({ id, title: "Binned", lyrics: "" });
  assert.deepEqual(await api.song.delete.mutate({ id }).then((r) => r.trashed), true);
  assert.equal((await api.song.list.query()).length, 0);
  const bin = await api.trash.list.query();
  assert.equal(bin.count, 1);
  assert.equal(bin.items[0]!.type, "song");
  assert.equal(bin.items[0]!.name, "Binned");
  assert.equal(bin.items[0]!.purgesAt!.getTime() - bin.items[0]!.deletedAt.getTime(), 30 * 86400_000);
  assert.equal((await rpcError(api.song.update.mutate({ id, data: { title: "x" } }))).code, "CONFLICT");
  await api.trash.restoreSong.mutate({ id });
  assert.equal((await api.song.list.query()).length, 1);
  assert.equal((await rpcError(api.trash.restoreSong.mutate({ id }))).code, "NOT_FOUND");

  await api.user.patchPreferences.mutate({ general: { trashEnabled: false } });
  assert.equal((await api.song.delete.mutate({ id })).trashed, false);
  assert.equal((await api.trash.list.query()).count, 0);
  assert.equal((await rpcError(api.song.delete.mutate({ id }))).code, "NOT_FOUND");
});

test("trash: purge, empty and the retention sweep", async () => {
  const { api } = await t.signUp();
  const ids = [newSongId(), newSongId(), newSongId()];
  for (const id of ids) await api.song.create.mutate({ id, title: id.slice(-4), lyrics: "" });
  await api.song.delete.mutate({ id: ids[0]! });
  assert.deepEqual((await api.trash.purgeSong.mutate({ id: ids[0]! })).purgedSongIds, [ids[0]]);
  assert.equal((await rpcError(api.trash.purgeSong.mutate({ id: ids[1]! }))).code, "NOT_FOUND", "only binned songs can be purged");

  await api.song.delete.mutate({ id: ids[1]! });
  await api.user.patchPreferences.mutate({ general: { trashRetentionDays: 7 } });
  assert.deepEqual(await api.trash.purgeExpired.mutate(), { purged: 0, purgedSongIds: [] });
  t.clock.offset = 8 * 86400_000;
  try {
    await api.song.delete.mutate({ id: ids[2]! });
    assert.deepEqual(await api.trash.purgeExpired.mutate(), { purged: 1, purgedSongIds: [ids[1]] });
  } finally {
    t.clock.offset = 0;
  }
  await api.user.patchPreferences.mutate({ general: { trashRetentionDays: null } });
  assert.equal((await api.trash.list.query()).items[0]!.purgesAt, null);
  assert.deepEqual(await api.trash.empty.mutate(), { purged: 1, purgedSongIds: [ids[2]] });
  assert.equal((await api.trash.list.query()).count, 0);
});

test("the change cursor never skips or repeats a change, however writes interleave", async () => {
  const { api } = await t.signUp();
  const frozen = Date.now();
  const saved = t.svc.deps.config.now;
  // Every write in this test lands in the same millisecond.
  t.svc.deps.config.now = () => frozen;
  try {
    const first = await api.song.listChangedSince.query({ cursor: null });
    let cursor = first.nextCursor;
    const seen: string[] = [];
    const expectedLive = new Map<string, string>();
    const ids = Array.from({ length: 6 }, newSongId);
    for (let round = 0; round < 4; round++) {
      // Writes race each other and the pulls.
      const writes = ids.map(async (id, i) => {
        const title = `r${round}-${i}`;
        if (round === 0) await api.song.create.mutate({ id, title, lyrics: "" });
        else await api.song.update.mutate({ id, data: { title } });
        expectedLive.set(id, title);
      });
      const pulls = [api.song.listChangedSince.query({ cursor }), api.song.listChangedSince.query({ cursor })];
      await Promise.all(writes);
      const pulled = await Promise.all(pulls);
      const batch = await api.song.listChangedSince.query({ cursor: pulled[1]!.nextCursor });
      for (const p of [pulled[1]!, batch]) {
        seen.push(...p.changed.map((s) => `${s.id}:${s.title}`));
      }
      cursor = batch.nextCursor;
    }
    // Everything's final state arrived, and no state arrived twice.
    for (const [id, title] of expectedLive) assert.ok(seen.includes(`${id}:${title}`), `${id} ${title}`);
    assert.equal(new Set(seen).size, seen.length);
    const tail = await api.song.listChangedSince.query({ cursor });
    assert.deepEqual(tail.changed, []);
    assert.equal(tail.nextCursor, cursor);

    await api.song.delete.mutate({ id: ids[0]! });
    await api.trash.purgeSong.mutate({ id: ids[0]! });
    await api.song.delete.mutate({ id: ids[1]! });
    const del = await api.song.listChangedSince.query({ cursor });
    assert.deepEqual(new Set(del.tombstoned), new Set([ids[0], ids[1]]));
    const full = await api.song.listChangedSince.query({ cursor: null });
    assert.equal(full.changed.length, 4);
  } finally {
    t.svc.deps.config.now = saved;
  }
  assert.equal((await rpcError(api.song.listChangedSince.query({ cursor: "c1.bm9wZQ" }))).code, "BAD_REQUEST");
});

test("sessionInfo and classifyIds", async () => {
  const a = await t.signUp();
  const b = await t.signUp();
  const info = await a.api.sync.sessionInfo.query();
  assert.equal(info.userId, a.userId);
  assert.ok(typeof info.signedInAt === "number" && info.signedInAt <= info.serverNow);
  assert.ok(Math.abs(info.serverNow - Date.now()) < 5000);

  const mine = newSongId();
  const theirs = newSongId();
  const purged = newSongId();
  const nobody = newSongId();
  await a.api.song.create.mutate({ id: mine, title: "a", lyrics: "" });
  await a.api.song.create.mutate({ id: purged, title: "p", lyrics: "" });
  await a.api.song.delete.mutate({ id: purged });
  await a.api.trash.purgeSong.mutate({ id: purged });
  await b.api.song.create.mutate({ id: theirs, title: "b", lyrics: "" });
  const c = await a.api.sync.classifyIds.mutate({ entityType: "song", ids: [mine, theirs, purged, nobody, mine] });
  assert.deepEqual(c, { owned: [mine, purged], foreign: [theirs], unknown: [nobody] });
  const p = await a.api.project.create.mutate({ name: "P", type: "album" });
  assert.deepEqual(await b.api.sync.classifyIds.mutate({ entityType: "project", ids: [p.id] }), { owned: [], foreign: [p.id], unknown: [] });
  assert.equal((await rpcError(a.api.sync.classifyIds.mutate({ entityType: "song", ids: Array.from({ length: 501 }, (_, i) => `s${i}`) }))).code, "BAD_REQUEST");
});

test("simultaneous writes from one base: exactly one applies cleanly, the rest are conflicts", async () => {
  const { api, token } = await t.signUp();
  const id = newSongId();
  const created = await api.song.create.mutate({ id, title: "Race", lyrics: "start" });
  const answers = await Promise.all(
    Array.from({ length: 8 }, (_, i) =>
      t
        .client({ token })
        .song.update.mutate({ id, data: { lyrics: `device ${i}` }, baseUpdatedAt: created.updatedAt, editedAt: new Date(created.updatedAt.getTime() + 1) }),
    ),
  );
  assert.equal(answers.filter((a) => !a.conflict).length, 1);
  assert.equal(answers.filter((a) => a.conflict).length, 7);
  // Separate requests for the preferences do not lose each other's sections.
  await Promise.all(["general", "editor", "sync", "versions"].map((s) => t.client({ token }).user.patchPreferences.mutate({ [s]: { touched: s } })));
  assert.deepEqual(Object.keys((await api.user.getProfile.query()).preferences!).sort(), ["editor", "general", "sync", "versions"]);
});

test("an update answers the song's project links as a read does: live projects only, in creation order, with pins", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  await api.song.create.mutate({ id, title: "Linked", lyrics: "one" });
  const first = await api.project.create.mutate({ name: "First", type: "album" });
  const binned = await api.project.create.mutate({ name: "Binned", type: "album" });
  const last = await api.project.create.mutate({ name: "Last", type: "setlist" });
  for (const p of [last, binned, first]) await api.project.addSong.mutate({ projectId: p.id, songId: id });
  const version = (await api.song.listVersions.query({ songId: id, limit: 1 })).items[0]!;
  await api.project.setPinnedVersion.mutate({ projectId: last.id, songId: id, versionId: version.id });
  await api.project.delete.mutate({ id: binned.id });
  const expected = [
    { projectId: first.id, pinnedVersionId: null },
    { projectId: last.id, pinnedVersionId: version.id },
  ];
  const updated = await api.song.update.mutate({ id, data: { lyrics: "two" } });
  assert.deepEqual(updated.projectLinks, expected);
  assert.deepEqual(updated.projectIds, [first.id, last.id]);
  assert.deepEqual((await api.song.get.query({ id })).projectLinks, expected);
  const unlinked = newSongId();
  await api.song.create.mutate({ id: unlinked, title: "Alone", lyrics: "" });
  assert.deepEqual((await api.song.update.mutate({ id: unlinked, data: { lyrics: "x" } })).projectLinks, []);
});

test("a save with a token seen before is refused once its session has ended in the database", async () => {
  const ended = { code: "UNAUTHORIZED", message: "Your session has ended. Please sign in again." };
  const { db } = t.svc.deps;
  const signedIn = async () => {
    const account = await t.signUp();
    const id = newSongId();
    await account.api.song.create.mutate({ id, title: "Ended", lyrics: "kept" });
    await account.api.song.update.mutate({ id, data: { lyrics: "kept" } });
    return { ...account, id };
  };

  // As another instance would: the session is ended in the shared database, this one is not told.
  const revoked = await signedIn();
  await db.updateTable("sessions").set({ revoked_at: Date.now() }).where("user_id", "=", revoked.userId).execute();
  assert.deepEqual(await rpcError(revoked.api.song.update.mutate({ id: revoked.id, data: { lyrics: "after sign-out" } })), ended);
  assert.deepEqual(await rpcError(revoked.api.song.create.mutate({ id: newSongId(), title: "After", lyrics: "" })), ended);
  assert.deepEqual((await revoked.api.song.get.query({ id: revoked.id }).catch(() => null)), null);
  const stored = await db.selectFrom("songs").select("lyrics").where("user_id", "=", revoked.userId).execute();
  assert.deepEqual(stored.map((r) => r.lyrics), ["kept"]);

  const expired = await signedIn();
  const expiry = (await db.selectFrom("sessions").select("expires_at").where("user_id", "=", expired.userId).executeTakeFirstOrThrow()).expires_at;
  t.clock.offset = expiry - Date.now() + 1000;
  try {
    assert.deepEqual(await rpcError(expired.api.song.update.mutate({ id: expired.id, data: { lyrics: "after expiry" } })), ended);
  } finally {
    t.clock.offset = 0;
  }
  assert.equal((await expired.api.song.update.mutate({ id: expired.id, data: { lyrics: "still live" } })).lyrics, "still live");
});

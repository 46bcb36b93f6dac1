// On PostgreSQL an update is read and decided in one statement and written in a second, which
// applies only if what it decided on still holds. These tests move something between the two
// statements and check that the quick write then changes nothing, and that the save the client
// makes still lands through the full transaction.
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Kysely } from "kysely";
import type { Database } from "../src/db/schema.js";
import { quickCreate, quickUpdate } from "../src/domain/quickSave.js";
import { hashToken } from "../src/auth/tokens.js";
import { newSongId, PG_ADMIN_URL, startTestService, type TestService } from "./helpers.js";

type Db = Kysely<Database>;

/** The service's database, with `between` run after the first statement a caller sends. */
function racing(db: Db, between: () => Promise<void>): Db {
  let sent = 0;
  return new Proxy(db, {
    get(target, prop, receiver) {
      if (prop === "executeQuery") {
        return async (...args: Parameters<Db["executeQuery"]>) => {
          if (sent++ === 1) await between();
          return target.executeQuery(...args);
        };
      }
      const value = Reflect.get(target, prop, receiver);
      return typeof value === "function" ? value.bind(target) : value;
    },
  });
}

const newSong = (userId: string, id: string, lyrics: string) => {
  const now = Date.now();
  return { id, user_id: userId, title: "T", lyrics, bpm: null, key: null, genre: null, description: null, tags: "[]", metronome_settings: null, created_at: now, updated_at: now };
};

const state = async (db: Db, userId: string, id: string) => ({
  song: await db.selectFrom("songs").select(["lyrics", "updated_at", "deleted_at", "change_seq"]).where("id", "=", id).executeTakeFirst(),
  versions: (await db.selectFrom("song_versions").select(["version_number", "lyrics"]).where("song_id", "=", id).orderBy("version_number").execute()).map(
    (v) => `${v.version_number}:${v.lyrics}`,
  ),
  seq: Number((await db.selectFrom("users").select("change_seq").where("id", "=", userId).executeTakeFirstOrThrow()).change_seq),
});

test("a quick update whose grounds moved between its statements writes nothing, and the save still lands", { skip: !PG_ADMIN_URL && "PostgreSQL only" }, async () => {
  const t: TestService = await startTestService();
  try {
    const { db } = t.svc.deps;
    const moves: Array<[string, (a: { id: string; userId: string; api: Awaited<ReturnType<TestService["signUp"]>>["api"] }) => Promise<void>]> = [
      ["another device saved the song", async ({ id, api }) => void (await api.song.update.mutate({ id, data: { lyrics: "from another device" } }))],
      ["the song went to the bin", async ({ id, api }) => void (await api.song.delete.mutate({ id }))],
      ["the session ended", async ({ userId }) => void (await db.updateTable("sessions").set({ revoked_at: Date.now() }).where("user_id", "=", userId).execute())],
      ["the account's preferences changed", async ({ userId }) => void (await db.updateTable("users").set({ preferences: JSON.stringify({ versions: { minSecondsBetweenVersions: 600 } }) }).where("id", "=", userId).execute())],
      [
        "a version took the next number",
        async ({ id, userId }) =>
          void (await db
            .insertInto("song_versions")
            .values({ id: `ver_${id}`, song_id: id, user_id: userId, version_number: 2, title: "T", lyrics: "kept by a certificate", created_at: Date.now(), added_lines: 1, removed_lines: 1 })
            .execute()),
      ],
    ];
    for (const [name, move] of moves) {
      const account = await t.signUp();
      const id = newSongId();
      await account.api.song.create.mutate({ id, title: "T", lyrics: "first" });
      let before: Awaited<ReturnType<typeof state>> | null = null;
      const answer = await quickUpdate(
        racing(db, async () => {
          await move({ id, userId: account.userId, api: account.api });
          before = await state(db, account.userId, id);
        }),
        {
          userId: account.userId,
          tokenHash: hashToken(account.token),
          now: Date.now(),
          id,
          baseUpdatedAt: null,
          // Every save records a version, so the version's number is at stake too.
          versionPreferences: { maxVersionsPerSong: 100, autoPrune: true, minCharDiffForVersion: 0, minSecondsBetweenVersions: 0 },
          merge: (row) => ({ ...row, lyrics: "the quick edit" }),
        },
      );
      assert.equal(answer, null, name);
      const after = await state(db, account.userId, id);
      assert.deepEqual({ ...after, seq: undefined }, { ...before!, seq: undefined }, `${name}: nothing written`);
      // The statement may have taken a change number before finding the song moved; never more.
      assert.ok(after.seq - before!.seq <= 1, `${name}: change numbers`);
    }

    // Without a move the quick path settles the save in full: song, number and version.
    const account = await t.signUp();
    const id = newSongId();
    await account.api.song.create.mutate({ id, title: "T", lyrics: "first" });
    const start = await state(db, account.userId, id);
    const every = { maxVersionsPerSong: 100, autoPrune: true, minCharDiffForVersion: 0, minSecondsBetweenVersions: 0 };
    const saved = await account.api.song.update.mutate({ id, data: { lyrics: "first\nsecond", bpm: 96 }, versionPreferences: every });
    const end = await state(db, account.userId, id);
    assert.deepEqual([saved.lyrics, saved.bpm, saved.title], ["first\nsecond", 96, "T"]);
    assert.equal(end.seq, start.seq + 1);
    assert.equal(end.song!.change_seq, end.seq);
    assert.equal(saved.updatedAt.getTime(), end.song!.updated_at);
    assert.deepEqual(end.versions, ["1:first", "2:first\nsecond"]);
    const lines = await db.selectFrom("song_versions").select(["added_lines", "removed_lines"]).where("song_id", "=", id).where("version_number", "=", 2).executeTakeFirstOrThrow();
    assert.deepEqual(lines, { added_lines: 1, removed_lines: 0 });
  } finally {
    await t.close();
  }
});

test("a quick create settles a new song in one statement, and leaves taken ids and ended sessions to the transaction", { skip: !PG_ADMIN_URL && "PostgreSQL only" }, async () => {
  const t = await startTestService();
  try {
    const { db } = t.svc.deps;
    const me = await t.signUp();
    const other = await t.signUp();
    const create = (who: typeof me, id: string, lyrics: string) =>
      quickCreate(db, { userId: who.userId, tokenHash: hashToken(who.token), now: Date.now(), song: newSong(who.userId, id, lyrics) });

    // A song purged earlier under the same id: its tombstone goes when the id is used again.
    const id = newSongId();
    await me.api.song.create.mutate({ id, title: "T", lyrics: "gone" });
    await me.api.song.delete.mutate({ id });
    await me.api.trash.purgeSong.mutate({ id });
    const seq = (await state(db, me.userId, id)).seq;
    const made = await create(me, id, "one\ntwo");
    const after = await state(db, me.userId, id);
    assert.deepEqual([made?.lyrics, made?.projectIds, after.song?.change_seq, after.seq], ["one\ntwo", [], seq + 1, seq + 1]);
    assert.deepEqual(after.versions, ["1:one\ntwo"]);
    const version = await db.selectFrom("song_versions").select(["added_lines", "removed_lines"]).where("song_id", "=", id).executeTakeFirstOrThrow();
    assert.deepEqual(version, { added_lines: 2, removed_lines: 0 });
    assert.equal(await db.selectFrom("song_tombstones").select("song_id").where("song_id", "=", id).executeTakeFirst(), undefined);

    const cases: Array<[string, () => Promise<unknown>]> = [
      ["the same create again", () => create(me, id, "one\ntwo, edited")],
      ["another account's id", () => create(other, id, "theirs")],
    ];
    for (const [name, run] of cases) {
      const before = await state(db, me.userId, id);
      assert.equal(await run(), null, name);
      const now = await state(db, me.userId, id);
      assert.deepEqual({ ...now, seq: undefined }, { ...before, seq: undefined }, `${name}: nothing written`);
    }
    await db.updateTable("sessions").set({ revoked_at: Date.now() }).where("user_id", "=", me.userId).execute();
    const fresh = newSongId();
    assert.equal(await create(me, fresh, "after sign-out"), null, "ended session");
    assert.equal(await db.selectFrom("songs").select("id").where("id", "=", fresh).executeTakeFirst(), undefined);
  } finally {
    await t.close();
  }
});

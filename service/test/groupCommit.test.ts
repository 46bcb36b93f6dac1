// Saves that arrive together share one transaction on SQLite, each in its own savepoint. What must
// hold: a refused save is undone alone, nobody is answered before the commit has landed, and a
// commit that fails after every save in it succeeded answers every one of them with the failure.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import SQLite from "better-sqlite3";
import { CompiledQuery } from "kysely";
import { GroupCommit, groupCommitOf } from "../src/db/groupCommit.js";
import { newSongId, PG_ADMIN_URL, rpcError, startTestService, type TestService } from "./helpers.js";

async function withSongs(n: number, fn: (t: TestService, ids: string[], api: Awaited<ReturnType<TestService["signUp"]>>) => Promise<void>) {
  const t = await startTestService();
  try {
    const account = await t.signUp();
    const ids = Array.from({ length: n }, newSongId);
    for (const id of ids) await account.api.song.create.mutate({ id, title: "Group", lyrics: "before" });
    await fn(t, ids, account);
  } finally {
    await t.close();
  }
}

test("concurrent saves with one refused among them: the others are stored and answered", async () => {
  await withSongs(6, async (t, ids, { token, api }) => {
    const binned = ids[2]!;
    await api.song.delete.mutate({ id: binned });
    // One client per save, so each goes as its own request and they reach the service together.
    const outcomes = await Promise.allSettled(
      ids.map((id, i) => t.client({ token }).song.update.mutate({ id, data: { lyrics: `after ${i}` } })),
    );
    outcomes.forEach((o, i) => {
      if (ids[i] === binned) assert.equal(o.status, "rejected");
      else assert.equal(o.status === "fulfilled" && o.value.lyrics, `after ${i}`);
    });
    assert.match((await rpcError(t.client({ token }).song.update.mutate({ id: binned, data: { lyrics: "again" } }))).message, /Recently Deleted/);
    const stored = new Map((await api.song.list.query()).map((s) => [s.id, s.lyrics]));
    ids.forEach((id, i) => assert.equal(stored.get(id), id === binned ? undefined : `after ${i}`));
    if (!PG_ADMIN_URL) assert.ok(groupCommitOf(t.svc.deps.db)!.stats.saves >= ids.length, "saves went through the group committer");
  });
});

test("one group: a refusal is undone alone, answers come after the commit, a failed commit fails them all", { skip: !!PG_ADMIN_URL && "SQLite only" }, async () => {
  await withSongs(3, async (t, ids) => {
    const { db } = t.svc.deps;
    // A second connection sees only what was committed.
    const other = new SQLite(path.join(t.dataDir, "service.sqlite"), { readonly: true });
    const committed = (id: string) => (other.prepare("select lyrics from songs where id = ?").get(id) as { lyrics: string }).lyrics;
    try {
      const group = new GroupCommit(db);
      const write = (id: string, lyrics: string) => group.run(async (trx) => {
        await trx.updateTable("songs").set({ lyrics }).where("id", "=", id).execute();
        return lyrics;
      });
      const seenAtAnswer: string[] = [];
      const first = write(ids[0]!, "one").then((v) => (seenAtAnswer.push(committed(ids[0]!)), v));
      const refused = group.run(async (trx) => {
        await trx.updateTable("songs").set({ lyrics: "refused" }).where("id", "=", ids[1]!).execute();
        throw new Error("refused after writing");
      });
      const third = write(ids[2]!, "three");
      assert.equal(await first, "one");
      await assert.rejects(refused, /refused after writing/);
      assert.equal(await third, "three");
      assert.deepEqual(group.stats, { groups: 1, saves: 3 });
      assert.deepEqual(seenAtAnswer, ["one"], "the answer came after the commit");
      assert.deepEqual(ids.map(committed), ["one", "before", "three"]);

      // Every save succeeds in its savepoint, then the commit is refused: nobody may hear success.
      const a = write(ids[0]!, "lost a");
      const breaker = group.run(async (trx) => {
        await trx.executeQuery(CompiledQuery.raw("pragma defer_foreign_keys = on"));
        await trx.updateTable("songs").set({ user_id: "no such account" }).where("id", "=", ids[1]!).execute();
      });
      const c = write(ids[2]!, "lost c");
      for (const p of [a, breaker, c]) await assert.rejects(p, /FOREIGN KEY/);
      assert.deepEqual(ids.map(committed), ["one", "before", "three"]);
      assert.equal(group.stats.groups, 1);

      // The connection is usable again after the failed group.
      assert.equal(await write(ids[1]!, "later"), "later");
      assert.equal(committed(ids[1]!), "later");
    } finally {
      other.close();
    }
  });
});

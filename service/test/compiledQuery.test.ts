import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { compiledQuery } from "../src/db/compiled.js";
import { sql } from "kysely";
import { startTestService, newSongId, PG_ADMIN_URL, type TestService } from "./helpers.js";

let t: TestService;
let userId: string;
before(async () => {
  t = await startTestService();
  const { api, userId: id } = await t.signUp();
  userId = id;
  for (const title of ["a", "b", "c"]) await api.song.create.mutate({ id: `${newSongId()}`, title, lyrics: title });
});
after(() => t.close());

const titles = compiledQuery((db, user: string, names: string[]) =>
  db.selectFrom("songs").select("title").where("user_id", "=", user).where("title", "in", names).orderBy("title").limit(10),
);

test("a compiled query takes new arguments on every run, a list of another length being another query", async () => {
  const db = t.svc.deps.db;
  const run = async (names: string[]) => (await titles(db, userId, names)).rows.map((r) => r.title);
  assert.deepEqual(await run(["b"]), ["b"]);
  assert.deepEqual(await run(["c"]), ["c"], "the argument, not the first run's value");
  assert.deepEqual(await run(["c", "a", "zzz"]), ["a", "c"]);
  assert.deepEqual(await run(["a"]), ["a"]);
  assert.deepEqual((await titles(db, "usr_nobody", ["a"])).rows, []);
});

test("a record's undefined members are left out of the statement, as the builder leaves them out", async () => {
  const db = t.svc.deps.db;
  const touch = compiledQuery((d, cols: { title?: string; lyrics?: string }, user: string) =>
    d.updateTable("songs").set(cols).where("user_id", "=", user).where("title", "=", "a"),
  );
  await touch(db, { title: "a", lyrics: "first" }, userId);
  await touch(db, { title: undefined, lyrics: "second" }, userId);
  const row = await db.selectFrom("songs").select(["lyrics"]).where("user_id", "=", userId).where("title", "=", "a").executeTakeFirstOrThrow();
  assert.equal(row.lyrics, "second");
});

test("a query that does not pass an argument as a value is refused when first run", async () => {
  const db = t.svc.deps.db;
  const unused = compiledQuery((d, _user: string) => d.selectFrom("songs").select("id").where("user_id", "=", "fixed"));
  await assert.rejects(unused(db, userId), /every argument must reach the query once/);
  const twice = compiledQuery((d, user: string) => d.selectFrom("songs").select("id").where("user_id", "=", user).where("id", "!=", user));
  await assert.rejects(twice(db, userId), /every argument must reach the query once/);
});

test("on PostgreSQL a save's statements are prepared once per connection, not parsed for every save", { skip: !PG_ADMIN_URL && "PostgreSQL only" }, async () => {
  // One connection, so the statements the save prepared are the ones the look sees.
  const one = await startTestService({}, { SONGLOFT_DB_POOL: "1" });
  try {
    const { api } = await one.signUp();
    const id = newSongId();
    await api.song.create.mutate({ id, title: "Named", lyrics: "one" });
    for (const lyrics of ["two", "three"]) await api.song.update.mutate({ id, data: { lyrics } });
    const { rows } = await sql<{ statement: string }>`select statement from pg_prepared_statements where name like 'songloft_q%'`.execute(one.svc.deps.db);
    const prepared = rows.map((r) => r.statement);
    for (const table of ["sessions", "users", "songs", "song_versions", "project_songs"]) {
      assert.ok(prepared.some((s) => s.includes(`"${table}"`)), `a statement on ${table} is prepared: ${prepared.length} prepared`);
    }
  } finally {
    await one.close();
  }
});

test("inside a transaction a compiled query sees the transaction's own writes and is undone with it", async () => {
  const db = t.svc.deps.db;
  const setLyrics = compiledQuery((d, lyrics: string, user: string) => d.updateTable("songs").set({ lyrics }).where("user_id", "=", user).where("title", "=", "b"));
  const lyricsOf = compiledQuery((d, user: string) => d.selectFrom("songs").select("lyrics").where("user_id", "=", user).where("title", "=", "b"));
  const before = (await lyricsOf(db, userId)).rows[0]!.lyrics;
  await assert.rejects(
    db.transaction().execute(async (trx) => {
      await setLyrics(trx, "inside", userId);
      assert.equal((await lyricsOf(trx, userId)).rows[0]!.lyrics, "inside");
      await assert.rejects(setLyrics(trx, null as unknown as string, userId), /NOT NULL|null value/i, "a failing statement rejects");
      throw new Error("undo");
    }),
    /undo/,
  );
  assert.equal((await lyricsOf(db, userId)).rows[0]!.lyrics, before);
});

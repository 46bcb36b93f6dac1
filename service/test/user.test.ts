import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startTestService, rpcError, newSongId, type TestService } from "./helpers.js";

let t: TestService;
before(async () => {
  t = await startTestService();
});
after(() => t.close());

test("profile and preferences: whole record, section patches and their time", async () => {
  const a = await t.signUp();
  const p0 = await a.api.user.getProfile.query();
  assert.equal(p0.id, a.userId);
  assert.equal(p0.emailVerified, false);
  assert.equal(p0.preferences, null);
  assert.equal(p0.preferencesUpdatedAt, null);

  const record = { schemaVersion: 15, general: { autoSave: true, trashEnabled: true }, editor: { fontSize: 16 } };
  const put = await a.api.user.updatePreferences.mutate(record);
  const p1 = await a.api.user.getProfile.query();
  assert.deepEqual(p1.preferences, record);
  assert.equal(p1.preferencesUpdatedAt!.getTime(), put.preferencesUpdatedAt.getTime());

  await a.api.user.patchPreferences.mutate({ general: { autoSave: false }, versions: { maxVersionsPerSong: 10 } });
  const p2 = await a.api.user.getProfile.query();
  assert.deepEqual(p2.preferences, { schemaVersion: 15, general: { autoSave: false }, editor: { fontSize: 16 }, versions: { maxVersionsPerSong: 10 } });
  assert.ok(p2.preferencesUpdatedAt! >= p1.preferencesUpdatedAt!);

  assert.equal((await rpcError(a.api.user.updatePreferences.mutate({ big: "x".repeat(600_000) }))).code, "BAD_REQUEST");
  assert.equal((await rpcError(a.api.user.patchPreferences.mutate({ general: "not a section" } as any))).code, "BAD_REQUEST");
  assert.deepEqual((await a.api.user.getProfile.query()).preferences, p2.preferences);
});

test("export holds everything the account owns, as plain JSON", async () => {
  const a = await t.signUp();
  const id = newSongId();
  await a.api.song.create.mutate({ id, title: "Exported", lyrics: "la la" });
  const project = await a.api.project.create.mutate({ name: "Exported project", type: "book" });
  await a.api.project.addSong.mutate({ projectId: project.id, songId: id });
  const version = (await a.api.song.listVersions.query({ songId: id, limit: 1 })).items[0]!;
  await a.api.timestamp.create.mutate({ songId: id, versionId: version.id });
  await a.api.wordbank.create.mutate({ word: "moon", tags: ["night"], source: { kind: "rhyme", seed: "june" } });
  await a.api.feedback.submit.mutate({ category: "idea", message: "More rhymes", diagnostics: { platform: "desktop", appVersion: "1.0.0" } });
  await a.api.user.updatePreferences.mutate({ general: { autoSave: true } });
  const data = (await a.api.user.exportMyData.query()) as any;
  assert.equal(JSON.stringify(JSON.parse(JSON.stringify(data))), JSON.stringify(data), "plain JSON, nothing lost in a round trip");
  assert.equal(data.account.id, a.userId);
  assert.equal(data.account.email, a.email);
  assert.deepEqual(data.songs.map((s: any) => s.title), ["Exported"]);
  assert.deepEqual(data.versions.map((v: any) => v.lyrics), ["la la"]);
  assert.deepEqual(data.projects[0].songs, [{ songId: id, position: 0, pinnedVersionId: null }]);
  assert.equal(data.timestampCertificates.length, 1);
  assert.equal(data.timestampCertificates[0].payload.title, "Exported");
  assert.deepEqual(data.wordBank[0].source, { kind: "rhyme", seed: "june" });
  assert.equal(data.feedback[0].message, "More rhymes");
  assert.deepEqual(data.preferences, { general: { autoSave: true } });
  assert.ok(!JSON.stringify(data).includes("argon2"), "no password hash");
});

test("deleteMyAccount checks the password, then removes everything", async () => {
  const a = await t.signUp();
  const id = newSongId();
  await a.api.song.create.mutate({ id, title: "Doomed", lyrics: "" });
  const project = await a.api.project.create.mutate({ name: "Doomed", type: "album" });
  await a.api.project.addSong.mutate({ projectId: project.id, songId: id });
  const version = (await a.api.song.listVersions.query({ songId: id, limit: 1 })).items[0]!;
  await a.api.project.setPinnedVersion.mutate({ projectId: project.id, songId: id, versionId: version.id });
  await a.api.timestamp.create.mutate({ songId: id, versionId: version.id });
  await a.api.wordbank.create.mutate({ word: "gone", linkedSongId: id });

  assert.equal((await rpcError(a.api.user.deleteMyAccount.mutate({ confirm: true }))).code, "BAD_REQUEST");
  assert.equal((await rpcError(a.api.user.deleteMyAccount.mutate({ password: "not it at all", confirm: true }))).code, "FORBIDDEN");
  assert.equal((await rpcError(a.api.user.deleteMyAccount.mutate({ password: a.password, confirm: false } as any))).code, "BAD_REQUEST");
  assert.equal((await a.api.song.list.query()).length, 1, "refused deletions change nothing");

  await a.api.user.deleteMyAccount.mutate({ password: a.password, confirm: true });
  assert.equal((await rpcError(a.api.song.list.query())).code, "UNAUTHORIZED");
  assert.equal((await rpcError(t.client().auth.login.mutate({ email: a.email, password: a.password }))).code, "UNAUTHORIZED");
  const db = t.svc.deps.db;
  for (const table of ["users", "sessions", "songs", "song_versions", "projects", "project_songs", "timestamps", "wordbank_entries", "song_tombstones"] as const) {
    const col = table === "users" ? "id" : "user_id";
    const rows = await db.selectFrom(table).select(db.fn.countAll<number>().as("n")).where(col as any, "=", a.userId).executeTakeFirstOrThrow();
    assert.equal(Number(rows.n), 0, table);
  }
});

test("word bank: save, search, delete and field limits", async () => {
  const a = await t.signUp();
  const songId = newSongId();
  await a.api.song.create.mutate({ id: songId, title: "Rec", lyrics: "" });
  await a.api.wordbank.create.mutate({ word: "  silver  ", source: { kind: "rhyme", seed: "river" } });
  await a.api.wordbank.create.mutate({ word: "Take 3", notes: "sung line about the tide", source: { kind: "recording" }, linkedSongId: songId });
  const saved = await a.api.wordbank.create.mutate({ word: "ember", tags: ["fire", "warm"] });
  assert.equal((await a.api.wordbank.list.query({})).length, 3);
  assert.equal((await a.api.wordbank.list.query({ search: "SILVER" }))[0]!.word, "silver");
  assert.deepEqual((await a.api.wordbank.list.query({ search: "river" })).map((e) => e.word), ["silver"]);
  assert.deepEqual((await a.api.wordbank.list.query({ search: "tide" })).map((e) => e.linkedSongId), [songId]);
  assert.deepEqual((await a.api.wordbank.list.query({ search: "warm" })).map((e) => e.word), ["ember"]);
  await a.api.wordbank.delete.mutate({ id: saved.id });
  assert.equal((await rpcError(a.api.wordbank.delete.mutate({ id: saved.id }))).code, "NOT_FOUND");
  const bad: unknown[] = [
    { word: "   " },
    { word: "x".repeat(201) },
    { word: "ok", notes: "x".repeat(2001) },
    { word: "ok", tags: Array.from({ length: 21 }, (_, i) => `t${i}`) },
    { word: "ok", tags: ["x".repeat(41)] },
    { word: "ok", source: { kind: "telepathy" } },
    { word: "ok", source: { kind: "rhyme", seed: "x".repeat(101) } },
  ];
  for (const input of bad) assert.equal((await rpcError(a.api.wordbank.create.mutate(input as any))).code, "BAD_REQUEST", JSON.stringify(input).slice(0, 60));
  assert.equal((await a.api.wordbank.list.query()).length, 2);
});

test("feedback is stored with its limits and e-mail check, signed in or not", async () => {
  const a = await t.signUp();
  const diagnostics = { platform: "desktop", appVersion: "1.2.3", articleId: "sync-basics", route: "/songs", locale: "en-GB" };
  const { id } = await a.api.feedback.submit.mutate({ category: "bug", message: "  It crashed  ", email: " me@example.test ", diagnostics });
  const row = await t.svc.deps.db.selectFrom("feedback").selectAll().where("id", "=", id).executeTakeFirstOrThrow();
  assert.equal(row.user_id, a.userId);
  assert.equal(row.message, "It crashed");
  assert.equal(row.email, "me@example.test");
  assert.deepEqual(JSON.parse(row.diagnostics), diagnostics);
  await t.client().feedback.submit.mutate({ category: "question", message: "Hello?", email: "", diagnostics: { platform: "desktop", appVersion: "1.2.3" } });

  const countRows = async () =>
    Number((await t.svc.deps.db.selectFrom("feedback").select(t.svc.deps.db.fn.countAll<number>().as("n")).executeTakeFirstOrThrow()).n);
  const stored = await countRows();
  const bad: Array<Record<string, unknown>> = [
    { message: "x".repeat(5001) },
    { message: "    " },
    { email: "not-an-address" },
    { email: `${"x".repeat(310)}@example.test` },
    { category: "rant" },
    { diagnostics: { ...diagnostics, appVersion: "x".repeat(51) } },
    { diagnostics: { ...diagnostics, articleId: "x".repeat(201) } },
    { diagnostics: { ...diagnostics, route: "x".repeat(501) } },
    { diagnostics: { ...diagnostics, locale: "x".repeat(36) } },
  ];
  for (const over of bad) {
    const input = { category: "bug", message: "fine", diagnostics, ...over };
    assert.equal((await rpcError(a.api.feedback.submit.mutate(input as any))).code, "BAD_REQUEST", JSON.stringify(over).slice(0, 50));
  }
  assert.equal(await countRows(), stored, "refused feedback is not stored");
  await a.api.feedback.submit.mutate({ category: "idea", message: "x".repeat(5000), diagnostics });
});

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startCloudProviders, type CloudProviders, type FakeProvider } from "../../tests/fakes/cloud-providers.mjs";
import { startTestService, rpcError, newSongId, type TestService } from "./helpers.js";

let fakes: CloudProviders;
let t: TestService;
let root: string;

before(async () => {
  fakes = await startCloudProviders();
  root = fs.mkdtempSync(path.join(fs.realpathSync(process.env.TMPDIR ?? "/tmp"), "songloft-backup-root-"));
  t = await startTestService({}, {
    SONGLOFT_BACKUP_ROOT: root,
    SONGLOFT_DROPBOX_API_URL: fakes.dropbox.apiBase,
    SONGLOFT_DROPBOX_CONTENT_URL: fakes.dropbox.contentBase,
    SONGLOFT_ONEDRIVE_DRIVE_URL: fakes.onedrive.driveBase,
    SONGLOFT_GOOGLE_DRIVE_API_URL: fakes.googleDrive.apiBase,
    SONGLOFT_GOOGLE_DRIVE_UPLOAD_URL: fakes.googleDrive.uploadBase,
  });
});
after(async () => {
  await t.close();
  await fakes.close();
  fs.rmSync(root, { recursive: true, force: true });
});

type Provider = "dropbox" | "onedrive" | "google-drive" | "local";
const PROVIDERS: Provider[] = ["dropbox", "onedrive", "google-drive", "local"];
const fakeOf = (p: Provider): FakeProvider | null => (p === "local" ? null : fakes.byId[p]);

/** The backup files in a folder (relative to the drive's root or the local root), parsed. */
function backups(p: Provider, folder: string): Map<string, { song: Record<string, unknown> } & Record<string, unknown>> {
  const fake = fakeOf(p);
  const entries: [string, Buffer][] = fake
    ? fake.files().filter((f) => path.posix.dirname(f.path).toLowerCase() === `/${folder}`.toLowerCase()).map((f) => [f.name, f.content])
    : fs.existsSync(path.join(root, folder))
      ? fs.readdirSync(path.join(root, folder)).map((n) => [n, fs.readFileSync(path.join(root, folder, n))])
      : [];
  return new Map(entries.filter(([n]) => n.endsWith(".spro")).map(([n, c]) => [n, JSON.parse(c.toString("utf8"))]));
}

const auth = (p: Provider) => (p === "local" ? {} : { accessToken: fakeOf(p)!.issueTokens().accessToken });

test("storage.backup writes the stored song, as the account's settings say, to each provider", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  await api.song.create.mutate({ id, title: "Harbour Lights", lyrics: "salt on the window\nñ ☕", bpm: 72, key: "G", genre: "Folk", metronomeSettings: { beatsPerBar: 3 } });
  await api.user.updatePreferences.mutate({ sync: { exportIncludeMetadata: false, backupRetentionCount: 5 } });
  for (const p of PROVIDERS) {
    fakeOf(p)?.reset();
    await api.storage.backup.mutate({ songId: id, provider: p, basePath: "Songloft/Backups", ...auth(p) });
    const files = backups(p, "Songloft/Backups");
    assert.equal(files.size, 1, p);
    const [name, file] = [...files][0]!;
    assert.match(name, new RegExp(`^Harbour_Lights_\\[${id}\\]_\\d{4}-.*Z\\.spro$`), p);
    assert.equal(file.format, "songloft-pro-song");
    assert.deepEqual(file.song, { title: "Harbour Lights", lyrics: "salt on the window\nñ ☕", metronomeSettings: { beatsPerBar: 3 } }, p);
  }
});

test("retention follows the account's count over repeated backups and backupAll", async () => {
  const { api } = await t.signUp();
  const ids = [newSongId(), newSongId()];
  for (const id of ids) await api.song.create.mutate({ id, title: `Song ${id.slice(-4)}`, lyrics: "words" });
  await api.user.updatePreferences.mutate({ sync: { backupRetentionCount: 2 } });
  for (const p of PROVIDERS) {
    fakeOf(p)?.reset();
    const folder = `Retention-${p}`;
    const token = auth(p);
    const t0 = Date.now();
    try {
      for (let i = 0; i < 3; i += 1) {
        t.clock.offset = i * 60_000;
        await api.storage.backup.mutate({ songId: ids[0]!, provider: p, basePath: folder, ...token });
      }
      t.clock.offset = 10 * 60_000;
      assert.deepEqual(await api.storage.backupAll.mutate({ provider: p, basePath: folder, ...token }), { succeeded: 2, failed: 0 }, p);
      const names = [...backups(p, folder).keys()];
      const first = names.filter((n) => n.includes(`[${ids[0]}]`));
      assert.equal(first.length, 2, `${p}: two of the first song's four backups remain`);
      const times = first.map((n) => Date.parse(/_(\d{4}-\d\d-\d\dT\d\d)-(\d\d)-(\d\d)-(\d{3})Z\.spro$/.exec(n)!.slice(1).join(":").replace(/:(\d{3})$/, ".$1") + "Z"));
      assert.ok(Math.min(...times) >= t0 + 120_000, `${p}: the remaining ones are the newest`);
      assert.equal(names.filter((n) => n.includes(`[${ids[1]}]`)).length, 1, p);
    } finally {
      t.clock.offset = 0;
    }
  }
});

test("only the caller's live songs are backed up; others' and trashed songs are not found", async () => {
  const alice = await t.signUp();
  const bob = await t.signUp();
  const bobsSong = newSongId();
  await bob.api.song.create.mutate({ id: bobsSong, title: "Bob's", lyrics: "private" });
  const kept = newSongId();
  const trashed = newSongId();
  await alice.api.song.create.mutate({ id: kept, title: "Kept", lyrics: "a" });
  await alice.api.song.create.mutate({ id: trashed, title: "Trashed", lyrics: "b" });
  await alice.api.song.delete.mutate({ id: trashed });
  fakes.dropbox.reset();
  const token = fakes.dropbox.issueTokens().accessToken;
  for (const songId of [bobsSong, trashed, newSongId()]) {
    assert.deepEqual(await rpcError(alice.api.storage.backup.mutate({ songId, provider: "dropbox", accessToken: token })), { code: "NOT_FOUND", message: "Song not found." });
  }
  assert.deepEqual(await alice.api.storage.backupAll.mutate({ provider: "dropbox", accessToken: token }), { succeeded: 1, failed: 0 });
  const files = fakes.dropbox.files();
  assert.equal(files.length, 1);
  assert.match(files[0]!.path, new RegExp(`^/Kept_\\[${kept}\\]_.*\\.spro$`), "at the drive's root when no folder is given");
  assert.equal((await rpcError(t.client().storage.backupAll.mutate({ provider: "local" }))).code, "UNAUTHORIZED");
});

test("inputs are bounded and checked before anything is written", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  await api.song.create.mutate({ id, title: "Bounds", lyrics: "x" });
  const cases: [string, Record<string, unknown>][] = [
    ["unknown provider", { provider: "ftp" }],
    ["long folder path", { provider: "dropbox", basePath: "a".repeat(501), accessToken: "t" }],
    ["token with a line break", { provider: "dropbox", accessToken: "abc\r\nX-Evil: 1" }],
    ["huge token", { provider: "dropbox", accessToken: "a".repeat(8193) }],
    ["empty token", { provider: "dropbox", accessToken: "" }],
    ["unknown member", { provider: "local", overwrite: true }],
    ["parent segment in a drive path", { provider: "onedrive", basePath: "/Songs/../..", accessToken: "t" }],
    ["local path outside the root", { provider: "local", basePath: "/etc/cron.d" }],
    ["local path climbing out", { provider: "local", basePath: "../../outside" }],
  ];
  fakes.onedrive.reset();
  for (const [name, input] of cases) {
    const e = await rpcError(api.storage.backup.mutate({ songId: id, ...input } as never));
    assert.equal(e.code, "BAD_REQUEST", name);
  }
  assert.equal(fakes.onedrive.requests.length, 0);
  assert.deepEqual(fs.readdirSync(root).filter((n) => n.includes("outside")), []);
  assert.equal((await rpcError(api.storage.backup.mutate({ songId: "bad id!", provider: "local" }))).code, "BAD_REQUEST");
});

test("a failed backup never changes the stored song, and a backup after a restart still works", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  await api.song.create.mutate({ id, title: "Steady", lyrics: "first" });
  await api.song.update.mutate({ id, data: { lyrics: "edited before the backup" } });
  const before = await api.song.get.query({ id });
  const feed = await api.song.listChangedSince.query({ cursor: null });
  const fake = fakes.onedrive;
  fake.reset();
  const failures: [string, () => void, string][] = [
    ["expired", () => fake.expireAccessTokens(), "PRECONDITION_FAILED"],
    ["full", () => fake.setDriveFull(true), "FORBIDDEN"],
    ["outage", () => fake.failNext({ path: /\/content$/, status: 503, body: { error: { code: "serviceNotAvailable", message: "Service unavailable" } } }), "BAD_GATEWAY"],
  ];
  for (const [name, arrange, code] of failures) {
    const fresh = fake.issueTokens().accessToken;
    arrange();
    for (const call of [
      () => api.storage.backup.mutate({ songId: id, provider: "onedrive", accessToken: fresh }),
      () => api.storage.backupAll.mutate({ provider: "onedrive", accessToken: fresh }),
    ]) {
      const e = await rpcError(call());
      assert.equal(e.code, code, name);
      assert.ok(!e.message.includes(fresh), "the token is not repeated back");
      if (name === "outage") fake.failNext({ path: /\/content$/, status: 503, body: { error: { code: "serviceNotAvailable", message: "Service unavailable" } } });
    }
    fake.setDriveFull(false);
    fake.reset();
  }
  assert.equal(fake.files().length, 0);
  assert.deepEqual(await api.song.get.query({ id }), before, "the song is as it was");
  const after = await api.song.listChangedSince.query({ cursor: feed.nextCursor });
  assert.deepEqual(after.changed, [], "no change was recorded");

  await t.restart();
  const fresh = fake.issueTokens().accessToken;
  await api.storage.backup.mutate({ songId: id, provider: "onedrive", basePath: "After restart", accessToken: fresh });
  const [file] = [...backups("onedrive", "After restart").values()];
  assert.equal(file?.song.lyrics, "edited before the backup");
  await api.song.update.mutate({ id, data: { lyrics: "saving still works" } });
  assert.equal((await api.song.get.query({ id })).lyrics, "saving still works");
});

test("a refused token, refreshed once at the provider, works on the next call", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  await api.song.create.mutate({ id, title: "Refresh", lyrics: "again" });
  const fake = fakes.googleDrive;
  fake.reset();
  const tokens = fake.issueTokens();
  fake.expireAccessTokens();
  const e = await rpcError(api.storage.backup.mutate({ songId: id, provider: "google-drive", basePath: "R", accessToken: tokens.accessToken }));
  assert.deepEqual(e, {
    code: "PRECONDITION_FAILED",
    message: "Google Drive did not accept the connection: it has expired or was revoked. Reconnect Google Drive in Sync & Backup settings.",
  });
  const res = await fetch(fake.tokenUrl, {
    method: "POST",
    headers: { "content-type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ grant_type: "refresh_token", refresh_token: tokens.refreshToken, client_id: "test-google-client" }),
  });
  const refreshed = (await res.json()) as { access_token: string };
  await api.storage.backup.mutate({ songId: id, provider: "google-drive", basePath: "R", accessToken: refreshed.access_token });
  assert.equal(backups("google-drive", "R").size, 1);
});

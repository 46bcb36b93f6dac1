import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { startCloudProviders, type CloudProviders, type FakeProvider } from "../../tests/fakes/cloud-providers.mjs";
import { openTarget, runBackup } from "../src/storage/backup.js";
import { backupFileContent, backupFileName, type BackupSong } from "../src/storage/backupFile.js";
import type { StorageSettings } from "../src/storage/settings.js";
import type { ProviderId } from "../src/storage/errors.js";

let fakes: CloudProviders;
let root: string;
let settings: StorageSettings;
const logs: string[] = [];

before(async () => {
  fakes = await startCloudProviders();
  root = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-backups-"));
  settings = {
    backupRoot: root,
    dropboxApiUrl: fakes.dropbox.apiBase,
    dropboxContentUrl: fakes.dropbox.contentBase,
    onedriveDriveUrl: fakes.onedrive.driveBase,
    googleDriveApiUrl: fakes.googleDrive.apiBase,
    googleDriveUploadUrl: fakes.googleDrive.uploadBase,
    requestTimeoutMs: 5000,
  };
});
after(async () => {
  await fakes.close();
  fs.rmSync(root, { recursive: true, force: true });
});

const song: BackupSong = { id: "song:café", title: "Café ☕ Nights", lyrics: "first line\nzweite Zeile — ü\n", bpm: 88, key: "D", genre: null, metronomeSettings: null };
const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);
const at = (i: number) => new Date(T0 + i * 1000);

type Drive = { id: ProviderId; fake: FakeProvider | null };
const drives = (): Drive[] => [
  { id: "dropbox", fake: fakes.dropbox },
  { id: "onedrive", fake: fakes.onedrive },
  { id: "google-drive", fake: fakes.googleDrive },
  { id: "local", fake: null },
];

/** The files in one folder of a drive, by name. */
function filesIn(d: Drive, folder: string): Map<string, Buffer> {
  if (!d.fake) {
    const dir = path.join(root, folder);
    if (!fs.existsSync(dir)) return new Map();
    return new Map(fs.readdirSync(dir).filter((n) => fs.statSync(path.join(dir, n)).isFile()).map((n) => [n, fs.readFileSync(path.join(dir, n))]));
  }
  const prefix = `/${folder}/`.toLowerCase();
  return new Map(d.fake.files().filter((f) => f.path.toLowerCase().startsWith(prefix) && !f.path.slice(prefix.length).includes("/")).map((f) => [f.name, f.content]));
}

function seed(d: Drive, folder: string, name: string, content: string) {
  if (d.fake) return void d.fake.seedFile(`/${folder}/${name}`, content);
  fs.mkdirSync(path.join(root, folder), { recursive: true });
  fs.writeFileSync(path.join(root, folder, name), content);
}

async function backUp(d: Drive, basePath: string, when: Date, opts: { keep?: number; token?: string; songs?: BackupSong[] } = {}) {
  const target = await openTarget(settings, { provider: d.id, basePath, accessToken: opts.token });
  return runBackup(target, opts.songs ?? [song], { keep: opts.keep ?? 2, includeMetadata: true, at: when, parallel: 2, log: (l) => logs.push(l) });
}

const tokenFor = (d: Drive) => d.fake?.issueTokens().accessToken;

test("each writer puts the song file into the folder byte for byte and keeps the newest backups of the song", async () => {
  for (const d of drives()) {
    d.fake?.reset();
    // Listings come two entries a page, so retention only works if the writer follows the paging.
    d.fake?.setPageLimit(2);
    const token = tokenFor(d);
    const otherSongsBackup = backupFileName({ id: "other", title: "Other" }, at(0));
    seed(d, "Backups/Songs", "notes.txt", "mine, not a backup");
    seed(d, "Backups/Songs", otherSongsBackup, "{}");
    for (let i = 1; i <= 4; i += 1) {
      // A drive path from the picker starts at the drive's root; a local one is under the service's root.
      const r = await backUp(d, d.fake ? "/Backups/Songs" : "Backups/Songs", at(i), { token });
      assert.deepEqual(r, { succeeded: 1, failed: 0, firstError: null }, `${d.id} run ${i}`);
    }
    const files = filesIn(d, "Backups/Songs");
    assert.deepEqual([...files.keys()].sort(), [otherSongsBackup, backupFileName(song, at(3)), backupFileName(song, at(4)), "notes.txt"].sort(), d.id);
    const newest = files.get(backupFileName(song, at(4)))!;
    assert.ok(newest.equals(backupFileContent(song, { includeMetadata: true, at: at(4) })), `${d.id}: content byte for byte`);
    assert.equal(files.get("notes.txt")!.toString(), "mine, not a backup");

    // A folder that does not exist yet is made, on every drive; on Drive, where names are not
    // unique, a second backup must find the folders rather than make them again.
    await backUp(d, "Fresh/Nested", at(5), { token });
    await backUp(d, "Fresh/Nested", at(6), { token });
    assert.equal(filesIn(d, "Fresh/Nested").size, 2, d.id);
    if (d.fake) assert.deepEqual(d.fake.folders().filter((f) => f.startsWith("/Fresh")), ["/Fresh", "/Fresh/Nested"], d.id);
  }
});

test("refusals keep every earlier backup and say what the user can do", async () => {
  const cases: { name: string; arrange: (f: FakeProvider) => void; code: string; message: (label: string) => string }[] = [
    {
      name: "expired token",
      arrange: (f) => f.expireAccessTokens(),
      code: "PRECONDITION_FAILED",
      message: (l) => `${l} did not accept the connection: it has expired or was revoked. Reconnect ${l} in Sync & Backup settings.`,
    },
    {
      name: "full drive",
      arrange: (f) => f.setDriveFull(true),
      code: "FORBIDDEN",
      message: (l) => `${l} is full, so the backup could not be written. Free up space in ${l} or choose another backup provider.`,
    },
  ];
  const labels: Record<string, string> = { dropbox: "Dropbox", onedrive: "Microsoft OneDrive", "google-drive": "Google Drive" };
  for (const d of drives().filter((x) => x.fake)) {
    for (const c of cases) {
      const fake = d.fake!;
      fake.reset();
      const token = tokenFor(d)!;
      await backUp(d, "Keep", at(1), { token, keep: 1 });
      const before = filesIn(d, "Keep");
      c.arrange(fake);
      logs.length = 0;
      await assert.rejects(
        backUp(d, "Keep", at(2), { token, keep: 1, songs: [song, { ...song, id: "second" }] }),
        (e: Error & { code?: string }) => {
          assert.equal(e.code, c.code, `${d.id} ${c.name}`);
          assert.equal(e.message, c.message(labels[d.id]!));
          return true;
        },
      );
      assert.deepEqual(filesIn(d, "Keep"), before, `${d.id} ${c.name}: nothing written, nothing pruned`);
      assert.ok(!logs.join("\n").includes(token), "the token is never logged");
    }
  }
});

test("an upload that landed without an answer fails; the next backup succeeds and retention counts both", async () => {
  const paths: Record<string, RegExp> = { dropbox: /\/files\/upload$/, onedrive: /\/content$/, "google-drive": /^\/upload\// };
  for (const d of drives().filter((x) => x.fake)) {
    const fake = d.fake!;
    fake.reset();
    const token = tokenFor(d);
    fake.dropNextAnswer({ path: paths[d.id]! });
    await assert.rejects(backUp(d, "Lost", at(1), { token, keep: 1 }), (e: Error & { code?: string }) => {
      assert.equal(e.code, "BAD_GATEWAY");
      assert.match(e.message, /^Could not reach .+: the connection was cut before an answer came\.$/);
      return true;
    });
    assert.equal(filesIn(d, "Lost").size, 1, `${d.id}: the provider kept the upload`);
    await backUp(d, "Lost", at(2), { token, keep: 1 });
    assert.deepEqual([...filesIn(d, "Lost").keys()], [backupFileName(song, at(2))], d.id);
  }
});

test("one song's failure does not stop the others; the run reports the count and the first error", async () => {
  const d = drives()[0]!;
  fakes.dropbox.reset();
  fakes.dropbox.failNext({ path: "/2/files/upload", status: 503, body: { error_summary: "too_many_write_operations/.." } });
  const songs = ["a", "b", "c"].map((id) => ({ ...song, id, title: id }));
  const r = await runBackup(await openTarget(settings, { provider: "dropbox", basePath: "Many", accessToken: tokenFor(d) }), songs, {
    keep: 5, includeMetadata: false, at: at(1), parallel: 1, log: () => {},
  });
  assert.equal(r.succeeded, 2);
  assert.equal(r.failed, 1);
  assert.equal((r.firstError as Error).message, "Dropbox upload failed [503]: too_many_write_operations/..");
  assert.equal(filesIn(d, "Many").size, 2);
});

test("a provider that never answers fails the backup within the timeout", async () => {
  const silent = http.createServer(() => {});
  await new Promise<void>((r) => silent.listen(0, "127.0.0.1", () => r()));
  const base = `http://127.0.0.1:${(silent.address() as { port: number }).port}`;
  try {
    const target = await openTarget({ ...settings, onedriveDriveUrl: base, requestTimeoutMs: 300 }, { provider: "onedrive", accessToken: "t" });
    const started = Date.now();
    await assert.rejects(runBackup(target, [song], { keep: 1, includeMetadata: true, at: at(1), parallel: 1, log: () => {} }), {
      message: "Could not reach Microsoft OneDrive: it did not answer in time.",
    });
    assert.ok(Date.now() - started < 3000);
  } finally {
    silent.closeAllConnections();
    silent.close();
  }
});

test("the local folder stays inside the operator's root, whatever path the caller sends", async () => {
  const local = drives()[3]!;
  const outside = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-outside-"));
  try {
    fs.symlinkSync(outside, path.join(root, "link-out"));
    const accepted: [string, string][] = [
      ["", ""],
      ["Songs/2026", "Songs/2026"],
      [path.join(root, "Abs"), "Abs"],
      ["Songs/../Other", "Other"],
    ];
    for (const [basePath, folder] of accepted) {
      await backUp(local, basePath, at(1));
      assert.ok(filesIn(local, folder).has(backupFileName(song, at(1))), JSON.stringify(basePath));
    }
    for (const basePath of ["/etc", "../escape", outside, path.join(root, "..", "x"), "link-out", "link-out/deeper", `${root}-sibling`, "a\u0000b", "a".repeat(300)]) {
      await assert.rejects(backUp(local, basePath, at(2)), (e: Error & { code?: string }) => {
        assert.equal(e.code, "BAD_REQUEST", basePath);
        return true;
      });
    }
    assert.deepEqual(fs.readdirSync(outside), [], "nothing was written outside the root");
    assert.ok(!fs.existsSync(`${root}-sibling`));
    assert.deepEqual(fs.readdirSync(root).filter((n) => n.startsWith(".")), [], "no temporary files are left behind");
  } finally {
    fs.rmSync(outside, { recursive: true, force: true });
  }
});

test("without a token an OAuth provider is refused before any request; iCloud is not offered by the service", async () => {
  fakes.dropbox.reset();
  const cases: [ProviderId, string, string][] = [
    ["dropbox", "PRECONDITION_FAILED", "Dropbox: accessToken is required"],
    ["onedrive", "PRECONDITION_FAILED", "OneDrive: accessToken is required"],
    ["google-drive", "PRECONDITION_FAILED", "Google Drive: accessToken is required"],
    ["icloud", "NOT_IMPLEMENTED", "iCloud Drive backups are not available from this service. Choose another backup provider in Sync & Backup settings."],
  ];
  for (const [provider, code, message] of cases) {
    await assert.rejects(openTarget(settings, { provider }), (e: Error & { code?: string }) => e.code === code && e.message === message);
  }
  assert.equal(fakes.dropbox.requests.length, 0);
});

test("retention that fails after the upload landed keeps the backup, is logged, and catches up next time", async () => {
  const d = drives()[1]!;
  fakes.onedrive.reset();
  const token = tokenFor(d);
  await backUp(d, "Tidy", at(1), { token, keep: 1 });
  fakes.onedrive.failNext({ method: "GET", path: /\/children$/, status: 500, body: { error: { code: "generalException", message: "An unexpected error occurred" } } });
  logs.length = 0;
  assert.equal((await backUp(d, "Tidy", at(2), { token, keep: 1 })).succeeded, 1);
  assert.equal(filesIn(d, "Tidy").size, 2, "nothing deleted while the listing failed");
  assert.deepEqual(logs, ["[backup] retention not applied: Microsoft OneDrive listing failed [500]: An unexpected error occurred"]);
  await backUp(d, "Tidy", at(3), { token, keep: 1 });
  assert.deepEqual([...filesIn(d, "Tidy").keys()], [backupFileName(song, at(3))]);
});

test("a provider's request to slow down is waited out, a little, before the song counts as failed", async () => {
  const d = drives()[0]!;
  fakes.dropbox.reset();
  const token = tokenFor(d);
  const slowDown = { path: "/2/files/upload", status: 429, body: { error_summary: "too_many_write_operations/.." }, headers: { "retry-after": "1" } };
  fakes.dropbox.failNext({ ...slowDown, times: 2 });
  const started = Date.now();
  assert.equal((await backUp(d, "Busy", at(1), { token })).succeeded, 1);
  assert.ok(Date.now() - started >= 1900, "the provider's Retry-After was honoured");
  fakes.dropbox.failNext({ ...slowDown, headers: { "retry-after": "0" }, times: 3 });
  await assert.rejects(backUp(d, "Busy", at(2), { token }), { message: "Dropbox upload failed [429]: too_many_write_operations/.." });
  assert.equal(filesIn(d, "Busy").size, 1);
});

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import crypto from "node:crypto";
import { execFileSync, spawnSync } from "node:child_process";
import { startTestService, rpcError, newSongId, type TestService } from "./helpers.js";

let t: TestService;
before(async () => {
  t = await startTestService();
});
after(() => t.close());

type Certificate = {
  payload: { title: string; lyrics: string; bpm: number | null; key: string | null; genre: string | null; versionNumber: number };
  fingerprint: { algorithm: string; hex: string; input: string };
  timestamp: { genTime: string; serialNumber: string; tsaUrl: string; response: string; token: string };
  authority: { caCertificatePem: string | null };
  verification: { command: string; files: Array<{ name: string; from: string; encoding: string }> };
};

/** Follows the certificate's own verification section, as a reader of the file would. */
function verifyWithOpenssl(cert: Certificate, digestOverride?: string): { ok: boolean; output: string } {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-ts-"));
  try {
    for (const f of cert.verification.files) {
      const value = f.from.split(".").reduce<any>((o, k) => o?.[k], cert) as string;
      fs.writeFileSync(path.join(dir, f.name), f.encoding === "base64" ? Buffer.from(value, "base64") : value);
    }
    let args = cert.verification.command.split(" ");
    assert.equal(args[0], "openssl");
    args = args.slice(1);
    if (digestOverride) args[args.indexOf("-digest") + 1] = digestOverride;
    const r = spawnSync("openssl", args, { cwd: dir, encoding: "utf8" });
    const output = `${r.stdout}${r.stderr}`;
    return { ok: r.status === 0 && /Verification: OK/.test(output), output };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test("timestamp.create issues an RFC 3161 token that `openssl ts -verify` accepts", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  await api.song.create.mutate({ id, title: "Proof", lyrics: "words that existed\non this day", bpm: 90, key: "C" });
  const version = (await api.song.listVersions.query({ songId: id, limit: 1 })).items[0]!;
  const { certificate } = await api.timestamp.create.mutate({ songId: id, versionId: version.id });
  const cert = certificate as unknown as Certificate;

  // The fingerprint is what the description says it is.
  const text = JSON.stringify({ bpm: 90, genre: null, key: "C", lyrics: "words that existed\non this day", title: "Proof" });
  assert.equal(cert.fingerprint.hex, crypto.createHash("sha256").update(text).digest("hex"));
  assert.equal(cert.payload.title, "Proof");
  assert.equal(cert.timestamp.genTime.slice(0, 10), new Date().toISOString().slice(0, 10));
  assert.match(cert.verification.command, new RegExp(`^openssl ts -verify -digest ${cert.fingerprint.hex} `));

  const good = verifyWithOpenssl(cert);
  assert.ok(good.ok, good.output);
  const other = crypto.createHash("sha256").update("someone else's lyrics").digest("hex");
  assert.equal(verifyWithOpenssl(cert, other).ok, false, "a different fingerprint must not verify");

  // openssl also reads the bare token.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-tok-"));
  try {
    fs.writeFileSync(path.join(dir, "t.tst"), Buffer.from(cert.timestamp.token, "base64"));
    const out = execFileSync("openssl", ["ts", "-reply", "-token_in", "-in", path.join(dir, "t.tst"), "-text", "-token_out"], { encoding: "utf8" });
    assert.match(out, /Hash Algorithm: sha256/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }

  // One certificate per version; asking again gives the same one.
  const again = await api.timestamp.create.mutate({ songId: id, versionId: version.id });
  assert.equal((again.certificate as unknown as Certificate).timestamp.serialNumber, cert.timestamp.serialNumber);
});

test("list and get follow the song into the bin and beyond", async () => {
  const { api } = await t.signUp();
  const id = newSongId();
  await api.song.create.mutate({ id, title: "Listed", lyrics: "x" });
  const version = (await api.song.listVersions.query({ songId: id, limit: 1 })).items[0]!;
  const created = await api.timestamp.create.mutate({ songId: id, versionId: version.id });
  const status = async () => (await api.timestamp.list.query({ limit: 20 })).items[0]!.songStatus;
  const list = await api.timestamp.list.query({ songId: id });
  assert.equal(list.hasMore, false);
  const item = list.items[0]!;
  assert.deepEqual(
    { id: item.id, songVersionId: item.songVersionId, songTitle: item.songTitle, versionNumber: item.versionNumber, songStatus: item.songStatus },
    { id: created.id, songVersionId: version.id, songTitle: "Listed", versionNumber: 1, songStatus: "active" },
  );
  assert.ok(item.tsaGenTime instanceof Date);
  assert.equal(item.tsaUrl, `${t.url}/tsa`);
  await api.song.delete.mutate({ id });
  assert.equal(await status(), "trashed");
  await api.trash.purgeSong.mutate({ id });
  assert.equal(await status(), "deleted");
  const fetched = await api.timestamp.get.query({ id: created.id });
  assert.ok(verifyWithOpenssl(fetched.certificate as unknown as Certificate).ok, "a certificate outlives its song");
  assert.equal((await rpcError(api.timestamp.get.query({ id: "ts_missing" }))).code, "NOT_FOUND");
  assert.equal((await rpcError(api.timestamp.create.mutate({ songId: id, versionId: version.id }))).code, "NOT_FOUND");
});

test("an outside RFC 3161 authority can be configured instead of our own", async () => {
  // The first service's own authority plays the outside one, over HTTP.
  const caFile = path.join(t.dataDir, "tsa", "tsa-ca.pem");
  const outside = await startTestService({ tsaUrl: `${t.url}/tsa` }, { SONGLOFT_TSA_CA_FILE: caFile });
  try {
    const { api } = await outside.signUp();
    const id = newSongId();
    await api.song.create.mutate({ id, title: "Elsewhere", lyrics: "stamped by another" });
    const version = (await api.song.listVersions.query({ songId: id, limit: 1 })).items[0]!;
    const cert = (await api.timestamp.create.mutate({ songId: id, versionId: version.id })).certificate as unknown as Certificate;
    assert.equal(cert.timestamp.tsaUrl, `${t.url}/tsa`);
    assert.ok(!fs.existsSync(path.join(outside.dataDir, "tsa")), "no local authority is made");
    const r = verifyWithOpenssl(cert);
    assert.ok(r.ok, r.output);
  } finally {
    await outside.close();
  }
  const bad = await fetch(`${t.url}/tsa`, { method: "POST", headers: { "content-type": "application/timestamp-query" }, body: "not der" });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "songloft-rej-"));
  try {
    fs.writeFileSync(path.join(dir, "r.tsr"), Buffer.from(await bad.arrayBuffer()));
    const out = execFileSync("openssl", ["ts", "-reply", "-in", path.join(dir, "r.tsr"), "-text"], { encoding: "utf8" });
    assert.match(out, /Status: Rejected/);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("an unreachable authority records nothing", async () => {
  const s = await startTestService({ tsaUrl: "http://127.0.0.1:9/tsa" });
  try {
    const { api } = await s.signUp();
    const id = newSongId();
    await api.song.create.mutate({ id, title: "No TSA", lyrics: "x" });
    const version = (await api.song.listVersions.query({ songId: id, limit: 1 })).items[0]!;
    const e = await rpcError(api.timestamp.create.mutate({ songId: id, versionId: version.id }));
    assert.equal(e.code, "BAD_GATEWAY");
    assert.equal((await api.timestamp.list.query()).items.length, 0);
  } finally {
    await s.close();
  }
});

test("list pages through every certificate, even when they share one instant", async () => {
  const { api } = await t.signUp();
  const saved = t.svc.deps.config.now;
  const frozen = Date.now();
  // Every certificate gets the same issue time: only the tie-break keeps pages apart.
  t.svc.deps.config.now = () => frozen;
  const songs = [newSongId(), newSongId()];
  const certified = new Map<string, string[]>();
  try {
    for (const [n, id] of songs.entries()) {
      await api.song.create.mutate({ id, title: `Paged ${n}`, lyrics: "v0" });
      const count = n === 0 ? 23 : 2;
      for (let i = 1; i < count; i++) {
        await api.song.update.mutate({ id, data: { lyrics: `v${i}` }, versionPreferences: { minCharDiffForVersion: 0, minSecondsBetweenVersions: 0 } });
      }
      const versions = (await api.song.listVersions.query({ songId: id, limit: 100 })).items;
      assert.equal(versions.length, count);
      for (const v of versions) await api.timestamp.create.mutate({ songId: id, versionId: v.id });
      certified.set(id, versions.map((v) => v.id));
    }
  } finally {
    t.svc.deps.config.now = saved;
  }

  const all = async (songId?: string, limit?: number) => {
    const seen: string[] = [];
    let cursor: string | null = null;
    for (let page = 0; page < 20; page++) {
      const r: Awaited<ReturnType<typeof api.timestamp.list.query>> = await api.timestamp.list.query({ songId, limit, cursor });
      seen.push(...r.items.map((i) => i.songVersionId));
      assert.equal(r.nextCursor === null, !r.hasMore);
      if (!r.hasMore) return seen;
      cursor = r.nextCursor;
    }
    throw new Error("the list never ended");
  };
  for (const [songId, limit, expected] of [
    [undefined, undefined, [...certified.values()].flat()],
    [undefined, 7, [...certified.values()].flat()],
    [songs[0], undefined, certified.get(songs[0]!)!],
    [songs[1], 1, certified.get(songs[1]!)!],
  ] as const) {
    const seen = await all(songId, limit);
    assert.equal(seen.length, expected.length, `songId ${songId ?? "none"}, limit ${limit ?? "default"}`);
    assert.deepEqual(new Set(seen), new Set(expected));
  }

  // A certificate issued between pages neither repeats nor hides an older one.
  const first = await api.timestamp.list.query({});
  assert.equal(first.items.length, 20);
  assert.equal(first.hasMore, true);
  await api.song.update.mutate({ id: songs[1]!, data: { lyrics: "late" }, versionPreferences: { minCharDiffForVersion: 0, minSecondsBetweenVersions: 0 } });
  const late = (await api.song.listVersions.query({ songId: songs[1]!, limit: 1 })).items[0]!;
  await api.timestamp.create.mutate({ songId: songs[1]!, versionId: late.id });
  const rest = await api.timestamp.list.query({ cursor: first.nextCursor, limit: 100 });
  const union = [...first.items, ...rest.items].map((i) => i.songVersionId);
  assert.equal(union.length, 25);
  assert.ok(!union.includes(late.id));

  for (const cursor of ["nope", "t1.", "t1.bm9wZQ"]) {
    assert.equal((await rpcError(api.timestamp.list.query({ cursor }))).code, "BAD_REQUEST", cursor);
  }
});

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

import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import pg from "pg";
import { sql } from "kysely";
import { startTestService, newSongId, PG_ADMIN_URL } from "./helpers.js";
import { migrationNames } from "../src/db/migrations.js";

test("a restart keeps accounts, sessions, songs, the link secret and the authority; migrations run once", async () => {
  const t = await startTestService();
  try {
    const a = await t.signUp();
    const id = newSongId();
    await a.api.song.create.mutate({ id, title: "Kept", lyrics: "still here" });
    const ca = fs.readFileSync(path.join(t.dataDir, "tsa", "tsa-ca.pem"), "utf8");
    const secret = t.svc.deps.linkSecret;
    await t.restart();
    // Let the client notice that the old process closed its pooled keep-alive connection.
    await new Promise((r) => setTimeout(r, 50));
    assert.equal((await a.api.song.get.query({ id })).lyrics, "still here");
    assert.equal(t.svc.deps.linkSecret, secret);
    assert.equal(fs.readFileSync(path.join(t.dataDir, "tsa", "tsa-ca.pem"), "utf8"), ca);
    const applied = await t.svc.deps.db.selectFrom("kysely_migration" as any).select("name" as any).execute();
    assert.deepEqual(applied.map((r: any) => r.name), migrationNames);
    if (t.svc.deps.dialect === "sqlite") {
      assert.ok(fs.existsSync(path.join(t.dataDir, "service.sqlite")));
      assert.ok(!fs.existsSync(path.join(t.dataDir, "tsa", "tsa-key.pem")), "the authority's key stays in the database");
    }
  } finally {
    await t.close();
  }
});

test("an authority that an older release kept in the data folder is carried into the database", async () => {
  const t = await startTestService();
  try {
    const row = await t.svc.deps.db.selectFrom("service_state").select("value").where("key", "=", "tsa_authority").executeTakeFirstOrThrow();
    const stored = JSON.parse(row.value) as { keyPem: string; certPem: string; caPem: string };
    // As the older release left things: the files, and nothing in the database.
    await t.svc.deps.db.deleteFrom("service_state").where("key", "=", "tsa_authority").execute();
    const dir = path.join(t.dataDir, "tsa");
    fs.writeFileSync(path.join(dir, "tsa-key.pem"), stored.keyPem, { mode: 0o600 });
    fs.writeFileSync(path.join(dir, "tsa-cert.pem"), stored.certPem);
    await t.restart();
    assert.equal(t.svc.deps.tsa.caCertificatePem, stored.caPem);
    const moved = await t.svc.deps.db.selectFrom("service_state").select("value").where("key", "=", "tsa_authority").executeTakeFirstOrThrow();
    assert.equal(JSON.parse(moved.value).keyPem, stored.keyPem);
    assert.ok(!fs.existsSync(path.join(dir, "tsa-key.pem")));
  } finally {
    await t.close();
  }
});

test("pooled database connections that the server ends are replaced, not fatal", { skip: !PG_ADMIN_URL && "PostgreSQL only" }, async () => {
  const t = await startTestService();
  try {
    const a = await t.signUp();
    const id = newSongId();
    await a.api.song.create.mutate({ id, title: "Survives", lyrics: "one" });
    // End every connection the service holds, as a server restart would.
    const own = await sql<{ me: string }>`SELECT current_database() AS me`.execute(t.svc.deps.db);
    const admin = new pg.Client({ connectionString: PG_ADMIN_URL! });
    await admin.connect();
    await admin.query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = $1", [own.rows[0]!.me]);
    await admin.end();
    await new Promise((r) => setTimeout(r, 100));
    assert.equal((await a.api.song.get.query({ id })).lyrics, "one");
  } finally {
    await t.close();
  }
});

import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startTestService, newSongId } from "./helpers.js";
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
      const mode = fs.statSync(path.join(t.dataDir, "tsa", "tsa-key.pem")).mode & 0o777;
      assert.equal(mode, 0o600, "the authority's key is private");
    }
  } finally {
    await t.close();
  }
});

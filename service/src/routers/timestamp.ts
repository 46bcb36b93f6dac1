import crypto from "node:crypto";
import { z } from "zod";
import { router, authedProcedure } from "../trpc.js";
import { fail } from "../errors.js";
import { entityId } from "./validation.js";
import { newId } from "../auth/tokens.js";
import { parseJson } from "../domain/songs.js";

export const FINGERPRINT_DESCRIPTION =
  "SHA-256 over the UTF-8 bytes of the compact JSON text of the object " +
  '{"bpm","genre","key","lyrics","title"} built from payload, with the keys in that order, ' +
  "absent details written as null and no white space between tokens.";

export function fingerprintText(p: { title: string; lyrics: string; bpm: number | null; key: string | null; genre: string | null }): string {
  return JSON.stringify({ bpm: p.bpm, genre: p.genre, key: p.key, lyrics: p.lyrics, title: p.title });
}

export const timestampRouter = router({
  create: authedProcedure.input(z.strictObject({ songId: entityId, versionId: entityId })).mutation(async ({ ctx, input }) => {
    const { db, config, tsa } = ctx.deps;
    const userId = ctx.user.id;
    const song = await db.selectFrom("songs").selectAll().where("id", "=", input.songId).where("user_id", "=", userId).executeTakeFirst();
    if (!song) fail("NOT_FOUND", "Song not found.");
    const version = await db
      .selectFrom("song_versions")
      .selectAll()
      .where("id", "=", input.versionId)
      .where("song_id", "=", song.id)
      .where("user_id", "=", userId)
      .executeTakeFirst();
    if (!version) fail("NOT_FOUND", "Version not found.");
    const existing = await db.selectFrom("timestamps").select(["id", "certificate"]).where("song_version_id", "=", version.id).executeTakeFirst();
    if (existing) return { id: existing.id, certificate: parseJson<Record<string, unknown>>(existing.certificate, {}) };

    const payload = { title: version.title, lyrics: version.lyrics, bpm: song.bpm, key: song.key, genre: song.genre };
    const text = fingerprintText(payload);
    const digest = crypto.createHash("sha256").update(text, "utf8").digest();
    const hex = digest.toString("hex");
    let issued;
    try {
      issued = await tsa.stamp(new Uint8Array(digest));
    } catch (e) {
      ctx.deps.log(`[timestamp] authority failed: ${e instanceof Error ? e.message : String(e)}`);
      fail("BAD_GATEWAY", "The timestamp authority could not be reached. Nothing was recorded.");
    }
    const id = newId("ts");
    const now = config.now();
    const certificate = {
      format: "songloft-zez-timestamp-certificate",
      formatVersion: 1,
      id,
      issuedAt: new Date(now).toISOString(),
      payload: { ...payload, songId: song.id, versionId: version.id, versionNumber: version.version_number },
      fingerprint: { algorithm: "SHA-256", input: FINGERPRINT_DESCRIPTION, hex },
      timestamp: {
        standard: "RFC 3161",
        genTime: issued.genTime.toISOString(),
        serialNumber: issued.serialHex,
        policy: issued.policy,
        tsaUrl: tsa.url,
        tsaName: tsa.name,
        hashAlgorithm: "SHA-256",
        messageImprint: hex,
        token: Buffer.from(issued.token).toString("base64"),
        response: Buffer.from(issued.response).toString("base64"),
      },
      authority: {
        signerCertificatePem: tsa.signerCertificatePem,
        caCertificatePem: tsa.caCertificatePem,
      },
      verification: {
        summary:
          "Recompute the fingerprint from payload as fingerprint.input describes and compare it with fingerprint.hex; " +
          "then check the authority's signature and time over that fingerprint with OpenSSL.",
        files: [
          { name: "timestamp.tsr", from: "timestamp.response", encoding: "base64" },
          { name: "tsa-ca.pem", from: "authority.caCertificatePem", encoding: "text" },
        ],
        command: `openssl ts -verify -digest ${hex} -in timestamp.tsr -CAfile tsa-ca.pem`,
        expectedOutput: "Verification: OK",
      },
    };
    const inserted = await db
      .insertInto("timestamps")
      .values({
        id,
        user_id: userId,
        song_id: song.id,
        song_version_id: version.id,
        song_title: version.title,
        version_number: version.version_number,
        tsa_url: tsa.url,
        tsa_serial: issued.serialHex,
        tsa_gen_time: issued.genTime.getTime(),
        certificate: JSON.stringify(certificate),
        created_at: now,
      })
      .onConflict((oc) => oc.column("song_version_id").doNothing())
      .executeTakeFirst();
    if (Number(inserted.numInsertedOrUpdatedRows ?? 0n) === 0) {
      // A simultaneous request certified this version first; keep one certificate per version.
      const first = await db.selectFrom("timestamps").select(["id", "certificate"]).where("song_version_id", "=", version.id).executeTakeFirstOrThrow();
      return { id: first.id, certificate: parseJson<Record<string, unknown>>(first.certificate, {}) };
    }
    return { id, certificate };
  }),

  get: authedProcedure.input(z.strictObject({ id: entityId })).query(async ({ ctx, input }) => {
    const row = await ctx.deps.db
      .selectFrom("timestamps")
      .select(["id", "certificate"])
      .where("id", "=", input.id)
      .where("user_id", "=", ctx.user.id)
      .executeTakeFirst();
    if (!row) fail("NOT_FOUND", "Certificate not found.");
    return { id: row.id, certificate: parseJson<Record<string, unknown>>(row.certificate, {}) };
  }),

  list: authedProcedure
    .input(
      z
        .strictObject({
          songId: entityId.optional(),
          limit: z.number().int().min(1).max(100).default(20),
          /** `nextCursor` of the previous page; without it the list starts at the newest certificate. */
          cursor: z.string().max(300).nullish(),
        })
        .optional(),
    )
    .query(async ({ ctx, input }) => {
      const limit = input?.limit ?? 20;
      let q = ctx.deps.db
        .selectFrom("timestamps as t")
        .leftJoin("songs as s", "s.id", "t.song_id")
        .select(["t.id", "t.song_id", "t.song_version_id", "t.song_title", "t.version_number", "t.tsa_gen_time", "t.tsa_url", "t.tsa_serial", "t.created_at", "s.deleted_at", "s.id as live_song_id"])
        .where("t.user_id", "=", ctx.user.id)
        .orderBy("t.created_at", "desc")
        .orderBy("t.id")
        .limit(limit + 1);
      if (input?.songId) q = q.where("t.song_id", "=", input.songId);
      if (input?.cursor) {
        const after = decodeListCursor(input.cursor);
        if (!after) fail("BAD_REQUEST", "This list position is not valid. Load the list from the start.");
        // Keyed on the sort order itself, so certificates issued while paging never shift a page.
        q = q.where((eb) =>
          eb.or([eb("t.created_at", "<", after.createdAt), eb.and([eb("t.created_at", "=", after.createdAt), eb("t.id", ">", after.id)])]),
        );
      }
      const rows = await q.execute();
      const page = rows.slice(0, limit);
      const last = page[page.length - 1];
      const hasMore = rows.length > limit;
      return {
        items: page.map((r) => ({
          id: r.id,
          songId: r.song_id,
          songVersionId: r.song_version_id,
          songTitle: r.song_title,
          versionNumber: r.version_number,
          songStatus: (r.live_song_id === null ? "deleted" : r.deleted_at === null ? "active" : "trashed") as "active" | "trashed" | "deleted",
          tsaGenTime: new Date(r.tsa_gen_time),
          tsaUrl: r.tsa_url,
          tsaSerial: r.tsa_serial,
        })),
        hasMore,
        nextCursor: hasMore && last ? encodeListCursor(Number(last.created_at), last.id) : null,
      };
    }),
});

const LIST_CURSOR_PREFIX = "t1.";

function encodeListCursor(createdAt: number, id: string): string {
  return LIST_CURSOR_PREFIX + Buffer.from(`${createdAt}:${id}`, "utf8").toString("base64url");
}

function decodeListCursor(cursor: string): { createdAt: number; id: string } | null {
  if (!cursor.startsWith(LIST_CURSOR_PREFIX)) return null;
  const m = /^(\d{1,15}):(.{1,128})$/.exec(Buffer.from(cursor.slice(LIST_CURSOR_PREFIX.length), "base64url").toString("utf8"));
  return m ? { createdAt: Number(m[1]), id: m[2]! } : null;
}

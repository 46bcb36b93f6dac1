import { z } from "zod";
import { router, authedProcedure } from "../trpc.js";
import { fail } from "../errors.js";
import { entityId } from "./validation.js";
import type { Executor } from "../domain/prefs.js";
import { parseJson } from "../domain/songs.js";
import type { BackupSong } from "../storage/backupFile.js";
import { openTarget, runBackup } from "../storage/backup.js";
import { retentionFrom } from "../storage/retention.js";

const provider = z.enum(["dropbox", "onedrive", "google-drive", "icloud", "local"]);
// `sync.backupLocationPath` holds at most 500 characters.
const basePath = z.string().max(500).optional();
// Provider tokens run to a few kilobytes; anything outside printable ASCII could not go in a header.
const accessToken = z.string().min(1).max(8192).regex(/^[\x21-\x7e]+$/, "must be a token").optional();

const backupInput = z.strictObject({ songId: entityId, provider, basePath, accessToken });
const backupAllInput = z.strictObject({ provider, basePath, accessToken });

/** Songs written to the provider at once during `backupAll`. */
const PARALLEL_UPLOADS = 3;

async function backupPolicy(db: Executor, userId: string) {
  const row = await db.selectFrom("users").select("preferences").where("id", "=", userId).executeTakeFirst();
  const prefs = parseJson<Record<string, unknown> | null>(row?.preferences ?? null, null);
  const sync = prefs && typeof prefs.sync === "object" && prefs.sync !== null && !Array.isArray(prefs.sync) ? (prefs.sync as Record<string, unknown>) : {};
  return { keep: retentionFrom(sync), includeMetadata: sync.exportIncludeMetadata !== false };
}

function songOf(row: { id: string; title: string; lyrics: string; bpm: number | null; key: string | null; genre: string | null; metronome_settings: string | null }): BackupSong {
  return {
    id: row.id,
    title: row.title,
    lyrics: row.lyrics,
    bpm: row.bpm,
    key: row.key,
    genre: row.genre,
    metronomeSettings: parseJson<Record<string, unknown> | null>(row.metronome_settings, null),
  };
}

const songColumns = ["id", "title", "lyrics", "bpm", "key", "genre", "metronome_settings"] as const;

/**
 * Backups only read the account's songs: whatever happens at the provider, the stored songs,
 * their change numbers and versions stay as they were. The provider token is the caller's, sent
 * with each call and used for that call only; the service never stores it.
 */
export const storageRouter = router({
  backup: authedProcedure.input(backupInput).mutation(async ({ ctx, input }) => {
    const { db, config, log } = ctx.deps;
    const row = await db
      .selectFrom("songs")
      .select(songColumns)
      .where("id", "=", input.songId)
      .where("user_id", "=", ctx.user.id)
      .where("deleted_at", "is", null)
      .executeTakeFirst();
    if (!row) fail("NOT_FOUND", "Song not found.");
    const policy = await backupPolicy(db, ctx.user.id);
    const target = await openTarget(config.storage, input);
    await runBackup(target, [songOf(row)], { ...policy, at: new Date(config.now()), parallel: 1, log });
  }),

  backupAll: authedProcedure.input(backupAllInput).mutation(async ({ ctx, input }) => {
    const { db, config, log } = ctx.deps;
    const userId = ctx.user.id;
    const policy = await backupPolicy(db, userId);
    const ids = await db
      .selectFrom("songs")
      .select("id")
      .where("user_id", "=", userId)
      .where("deleted_at", "is", null)
      .orderBy("updated_at", "desc")
      .execute();
    if (ids.length === 0) return { succeeded: 0, failed: 0 };
    const target = await openTarget(config.storage, input);
    // One song in memory per upload: a library of long lyrics is never loaded whole.
    async function* songs() {
      for (const { id } of ids) {
        const row = await db
          .selectFrom("songs")
          .select(songColumns)
          .where("id", "=", id)
          .where("user_id", "=", userId)
          .where("deleted_at", "is", null)
          .executeTakeFirst();
        if (row) yield songOf(row);
      }
    }
    const result = await runBackup(target, songs(), { ...policy, at: new Date(config.now()), parallel: PARALLEL_UPLOADS, log });
    return { succeeded: result.succeeded, failed: result.failed };
  }),
});

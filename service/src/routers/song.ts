import { z } from "zod";
import type { Transaction } from "kysely";
import type { Database } from "../db/schema.js";
import { saveTransaction } from "../db/groupCommit.js";
import { router, authedProcedure, savingProcedure } from "../trpc.js";
import { fail, isUniqueViolation } from "../errors.js";
import { entityId, songFields, timeInput } from "./validation.js";
import { accountPolicy, lockAccount, lockAndNumber, nextChangeSeq, versionPrefsFrom } from "../domain/prefs.js";
import {
  decodeCursor,
  encodeCursor,
  nextUpdatedAt,
  ownSong,
  ownSongForSave,
  purgeSong,
  savedColumns,
  songDto,
  songDtos,
  type SongDto,
  type SongRow,
} from "../domain/songs.js";
import { addStage, stage } from "../saveProfile.js";
import { quickCreate, quickUpdate } from "../domain/quickSave.js";
import { appendVersion, ensureVersion, latestVersion, pruneVersions, recordVersionOnSave, writeSongReadNewest } from "../domain/versions.js";

const createInput = z.strictObject({
  id: entityId,
  title: songFields.title,
  lyrics: songFields.lyrics,
  bpm: songFields.bpm.nullish(),
  key: songFields.key.nullish(),
  genre: songFields.genre.nullish(),
  description: songFields.description.nullish(),
  tags: songFields.tags.optional(),
  metronomeSettings: songFields.metronomeSettings.nullish(),
  projectId: entityId.nullish(),
});

const updateData = z.strictObject({
  title: songFields.title.optional(),
  lyrics: songFields.lyrics.optional(),
  bpm: songFields.bpm.nullish(),
  key: songFields.key.nullish(),
  genre: songFields.genre.nullish(),
  description: songFields.description.nullish(),
  tags: songFields.tags.optional(),
  metronomeSettings: songFields.metronomeSettings.nullish(),
});

const versionPreferences = z.strictObject({
  maxVersionsPerSong: z.number().int().min(0).max(1000).optional(),
  autoPrune: z.boolean().optional(),
  minCharDiffForVersion: z.number().int().min(0).max(10000).optional(),
  minSecondsBetweenVersions: z.number().int().min(0).max(86400).optional(),
});

/** The stored song; `conflict` and `conflictOutcome` are present only when the write met a newer record. */
type UpdateAnswer = SongDto & {
  conflict?: { baseUpdatedAt: Date; serverUpdatedAt: Date; policy: string };
  conflictOutcome?: "apply-incoming" | "keep-server";
};

/** The row an update's fields make of the stored one: absent fields keep their value, null clears. */
function withUpdate(row: SongRow, d: z.infer<typeof updateData>): SongRow {
  return {
    ...row,
    title: d.title ?? row.title,
    lyrics: d.lyrics ?? row.lyrics,
    bpm: d.bpm === undefined ? row.bpm : d.bpm,
    key: d.key === undefined ? row.key : d.key,
    genre: d.genre === undefined ? row.genre : d.genre,
    description: d.description === undefined ? row.description : d.description,
    tags: d.tags === undefined ? row.tags : JSON.stringify(d.tags),
    metronome_settings:
      d.metronomeSettings === undefined ? row.metronome_settings : d.metronomeSettings === null ? null : JSON.stringify(d.metronomeSettings),
  };
}

/** The stored columns a create with this input writes. */
const createdColumns = (input: z.infer<typeof createInput>) => ({
  title: input.title,
  lyrics: input.lyrics,
  bpm: input.bpm ?? null,
  key: input.key ?? null,
  genre: input.genre ?? null,
  description: input.description ?? null,
  tags: JSON.stringify(input.tags ?? []),
  metronome_settings: input.metronomeSettings ? JSON.stringify(input.metronomeSettings) : null,
});

const sameContent = (row: SongRow, cols: ReturnType<typeof createdColumns>) =>
  (Object.keys(cols) as (keyof typeof cols)[]).every((k) => row[k] === cols[k]);

/**
 * A create for a song this account already holds: the answer to an earlier create was lost
 * and the client sent it again, possibly carrying edits folded in since. While nothing has
 * written to the song since it was created, those edits are the newest content and are
 * applied. Once anything else has (another device's edit, a trash), the stored song stands
 * and the incoming content is kept in the history, answered as a conflict so the client
 * adopts the stored song and tells the writer both edits were saved. A trashed song stays
 * trashed: the create is not a restore.
 */
async function settleRepeatedCreate(
  trx: Transaction<Database>,
  row: SongRow,
  input: z.infer<typeof createInput>,
  now: number,
  { seq, policy }: Awaited<ReturnType<typeof lockAndNumber>>,
): Promise<{ row: SongRow; conflict: UpdateAnswer["conflict"] | null }> {
  const cols = createdColumns(input);
  if (sameContent(row, cols)) return { row, conflict: null };
  const incoming: SongRow = { ...row, ...cols };
  const untouched = row.deleted_at === null && row.updated_at === row.created_at;
  if (untouched) {
    const stored: SongRow = { ...incoming, updated_at: nextUpdatedAt(row.updated_at, now), change_seq: seq };
    await trx
      .updateTable("songs")
      .set({ ...cols, updated_at: stored.updated_at, change_seq: seq })
      .where("id", "=", row.id)
      .execute();
    await recordVersionOnSave(trx, stored, policy.versions, now);
    return { row: stored, conflict: null };
  }
  const known = await trx
    .selectFrom("song_versions")
    .select("id")
    .where("song_id", "=", row.id)
    .where("title", "=", incoming.title)
    .where("lyrics", "=", incoming.lyrics)
    .executeTakeFirst();
  if (!known) {
    // Newest last, so the newest version is still what the song shows.
    await appendVersion(trx, incoming, now);
    await appendVersion(trx, row, now);
    if (policy.versions.autoPrune) await pruneVersions(trx, row.id, policy.versions.maxVersionsPerSong);
  }
  return {
    row,
    conflict: { baseUpdatedAt: new Date(row.created_at), serverUpdatedAt: new Date(row.updated_at), policy: policy.conflictResolution },
  };
}


export const songRouter = router({
  list: authedProcedure.query(async ({ ctx }) => {
    const rows = await ctx.deps.db
      .selectFrom("songs")
      .selectAll()
      .where("user_id", "=", ctx.user.id)
      .where("deleted_at", "is", null)
      .orderBy("updated_at", "desc")
      .execute();
    return songDtos(ctx.deps.db, ctx.user.id, rows);
  }),

  get: authedProcedure.input(z.strictObject({ id: entityId })).query(async ({ ctx, input }) => {
    const row = await ownSong(ctx.deps.db, ctx.user.id, input.id);
    if (!row || row.deleted_at !== null) fail("NOT_FOUND", "Song not found.");
    return (await songDtos(ctx.deps.db, ctx.user.id, [row]))[0]!;
  }),

  create: savingProcedure.input(createInput).mutation(async ({ ctx, input }) => {
    const { db, config } = ctx.deps;
    const userId = ctx.user.id;
    if (ctx.deps.dialect === "postgres" && !input.projectId) {
      const now = config.now();
      const song = { id: input.id, user_id: userId, ...createdColumns(input), created_at: now, updated_at: now };
      const quick = await quickCreate(db, { userId, tokenHash: ctx.user.tokenHash, now, song });
      if (quick) return quick as UpdateAnswer;
    }
    const result = await saveTransaction(db, ctx.deps.dialect, async (trx) => {
      const start = await lockAndNumber(trx, userId, { tokenHash: ctx.user.tokenHash, now: config.now() });
      const { seq } = start;
      const existing = await trx.selectFrom("songs").selectAll().where("id", "=", input.id).executeTakeFirst();
      if (existing) {
        if (existing.user_id !== userId) fail("CONFLICT", "A song with this id already exists.");
        const settled = await settleRepeatedCreate(trx, existing, input, config.now(), start);
        return { ...settled, dto: (await songDtos(trx, userId, [settled.row]))[0]! };
      }
      if (input.projectId) {
        const project = await trx
          .selectFrom("projects")
          .select("id")
          .where("id", "=", input.projectId)
          .where("user_id", "=", userId)
          .where("deleted_at", "is", null)
          .executeTakeFirst();
        if (!project) fail("NOT_FOUND", "Project not found.");
      }
      const now = config.now();
      const values = {
        id: input.id,
        user_id: userId,
        ...createdColumns(input),
        created_at: now,
        updated_at: now,
        deleted_at: null,
        change_seq: seq,
      };
      await trx.deleteFrom("song_tombstones").where("user_id", "=", userId).where("song_id", "=", input.id).execute();
      await trx.insertInto("songs").values(values).execute();
      await appendVersion(trx, values, now);
      if (input.projectId) {
        const last = await trx
          .selectFrom("project_songs")
          .select((eb) => eb.fn.max("position").as("max"))
          .where("project_id", "=", input.projectId)
          .executeTakeFirst();
        const position = last?.max === null || last?.max === undefined ? 0 : Number(last.max) + 1;
        await trx
          .insertInto("project_songs")
          .values({ project_id: input.projectId, song_id: input.id, user_id: userId, position, pinned_version_id: null })
          .execute();
        await trx.updateTable("projects").set({ updated_at: now }).where("id", "=", input.projectId).execute();
      }
      // Read on the transaction's connection: on PostgreSQL another one may be a long wait away.
      return { row: values as SongRow, conflict: null, dto: (await songDtos(trx, userId, [values as SongRow]))[0]! };
    }).catch((e) => {
      // Another account took this id between our check and our insert.
      if (isUniqueViolation(e)) fail("CONFLICT", "A song with this id already exists.");
      throw e;
    });
    const dto: UpdateAnswer = result.dto;
    return result.conflict ? { ...dto, conflict: result.conflict, conflictOutcome: "keep-server" as const } : dto;
  }),

  update: savingProcedure
    .input(
      z.strictObject({
        id: entityId,
        data: updateData,
        baseUpdatedAt: timeInput.nullish(),
        editedAt: timeInput.nullish(),
        versionPreferences: versionPreferences.nullish(),
      }),
    )
    .mutation(async ({ ctx, input }) => {
      const { db, config } = ctx.deps;
      const userId = ctx.user.id;
      let bodyDone = 0;
      const { dialect } = ctx.deps;
      if (dialect === "postgres") {
        const quick = await stage("quick update", () =>
          quickUpdate(db, {
            userId,
            tokenHash: ctx.user.tokenHash,
            now: config.now(),
            id: input.id,
            baseUpdatedAt: input.baseUpdatedAt,
            versionPreferences: input.versionPreferences ? versionPrefsFrom(input.versionPreferences) : null,
            merge: (row) => withUpdate(row, input.data),
          }),
        );
        if (quick) return quick as UpdateAnswer;
      }
      const result = await stage("transaction", () => saveTransaction(db, dialect, async (trx) => {
        const { seq, policy } = await stage("lock and number", () => lockAndNumber(trx, userId, { tokenHash: ctx.user.tokenHash, now: config.now() }));
        const found = await stage("read song", () => ownSongForSave(trx, dialect, userId, input.id));
        if (!found) fail("NOT_FOUND", "Song not found.");
        const { row, links } = found;
        const answer = (_trx: Transaction<Database>, r: SongRow) => songDto(r, links);
        if (row.deleted_at !== null) fail("CONFLICT", "This song is in Recently Deleted. Restore it to keep editing.");
        const now = config.now();
        const prefs = input.versionPreferences ? versionPrefsFrom(input.versionPreferences) : policy.versions;
        const next = withUpdate(row, input.data);

        const stale = input.baseUpdatedAt !== null && input.baseUpdatedAt !== undefined && row.updated_at > input.baseUpdatedAt;
        let conflict: null | { baseUpdatedAt: Date; serverUpdatedAt: Date; policy: string } = null;
        let outcome: "apply-incoming" | "keep-server" | null = null;
        if (stale) {
          conflict = { baseUpdatedAt: new Date(input.baseUpdatedAt!), serverUpdatedAt: new Date(row.updated_at), policy: policy.conflictResolution };
          const editedAt = input.editedAt ?? now;
          outcome =
            policy.conflictResolution === "local-wins"
              ? "apply-incoming"
              : policy.conflictResolution === "remote-wins"
                ? "keep-server"
                : editedAt > row.updated_at
                  ? "apply-incoming"
                  : "keep-server";
          // Both edits stay reachable in the history, whichever one the song now shows.
          if (outcome === "apply-incoming") {
            await ensureVersion(trx, row, now);
            await ensureVersion(trx, next, now);
          } else {
            // A repeated push of the same losing edit is already in the history once.
            const known = await trx
              .selectFrom("song_versions")
              .select("id")
              .where("song_id", "=", row.id)
              .where("lyrics", "=", next.lyrics)
              .executeTakeFirst();
            if (!known) {
              await ensureVersion(trx, next, now);
              await ensureVersion(trx, row, now);
            }
          }
          if (prefs.autoPrune) {
            await pruneVersions(trx, row.id, prefs.maxVersionsPerSong);
          }
          if (outcome === "keep-server") return { row, conflict, outcome, dto: await answer(trx, row) };
        }
        const stored: SongRow = { ...next, updated_at: nextUpdatedAt(row.updated_at, now), change_seq: seq };
        const newest = await stage("write song", () => writeSongReadNewest(trx, dialect, { ...savedColumns(stored), change_seq: seq }, row.id));
        if (!stale) await stage("versions", () => recordVersionOnSave(trx, stored, prefs, now, newest));
        const dto = answer(trx, stored);
        bodyDone = performance.now();
        return { row: stored, conflict, outcome, dto };
      }).finally(() => {
        if (bodyDone) addStage("commit", performance.now() - bodyDone);
      }));
      const dto: UpdateAnswer = result.dto;
      return result.conflict ? { ...dto, conflict: result.conflict, conflictOutcome: result.outcome! } : dto;
    }),

  delete: authedProcedure.input(z.strictObject({ id: entityId })).mutation(async ({ ctx, input }) => {
    const { db, config } = ctx.deps;
    const userId = ctx.user.id;
    return db.transaction().execute(async (trx) => {
      await lockAccount(trx, ctx.user.id);
      const row = await ownSong(trx, userId, input.id);
      if (!row) fail("NOT_FOUND", "Song not found.");
      const now = config.now();
      if (row.deleted_at !== null) return { id: row.id, trashed: true, deletedAt: new Date(row.deleted_at) };
      const policy = await accountPolicy(trx, userId);
      if (!policy.trashEnabled) {
        await purgeSong(trx, userId, row.id, now);
        return { id: row.id, trashed: false, deletedAt: new Date(now) };
      }
      const seq = await nextChangeSeq(trx, userId);
      await trx
        .updateTable("songs")
        .set({ deleted_at: now, updated_at: nextUpdatedAt(row.updated_at, now), change_seq: seq })
        .where("id", "=", row.id)
        .execute();
      return { id: row.id, trashed: true, deletedAt: new Date(now) };
    });
  }),

  listChangedSince: authedProcedure
    .input(z.strictObject({ cursor: z.string().max(100).nullish() }).nullish())
    .query(async ({ ctx, input }) => {
      const { db } = ctx.deps;
      const userId = ctx.user.id;
      let after = 0;
      if (input?.cursor) {
        const seq = decodeCursor(input.cursor);
        if (seq === null) fail("BAD_REQUEST", "This sync position is not valid. Sync again from the start.");
        after = seq;
      }
      // Read the counter first: every change numbered up to it has committed (numbers are
      // taken under the account's row lock), so the rows read next cannot leave a gap below it.
      const user = await db.selectFrom("users").select("change_seq").where("id", "=", userId).executeTakeFirstOrThrow();
      const upTo = Number(user.change_seq);
      const rows = await db
        .selectFrom("songs")
        .selectAll()
        .where("user_id", "=", userId)
        .where("change_seq", ">", after)
        .where("change_seq", "<=", upTo)
        .orderBy("change_seq")
        .execute();
      const tombs = await db
        .selectFrom("song_tombstones")
        .select(["song_id", "change_seq"])
        .where("user_id", "=", userId)
        .where("change_seq", ">", after)
        .where("change_seq", "<=", upTo)
        .orderBy("change_seq")
        .execute();
      const live = rows.filter((r) => r.deleted_at === null);
      const tombstoned = [...rows.filter((r) => r.deleted_at !== null).map((r) => r.id), ...tombs.map((t) => t.song_id)];
      return {
        changed: await songDtos(db, userId, live),
        tombstoned,
        nextCursor: encodeCursor(Math.max(after, upTo)),
      };
    }),

  listVersions: authedProcedure
    .input(z.strictObject({ songId: entityId, limit: z.number().int().min(1).max(100).default(20) }))
    .query(async ({ ctx, input }) => {
      const { db } = ctx.deps;
      const song = await ownSong(db, ctx.user.id, input.songId);
      if (!song) fail("NOT_FOUND", "Song not found.");
      const rows = await db
        .selectFrom("song_versions as v")
        .leftJoin("timestamps as t", "t.song_version_id", "v.id")
        .select([
          "v.id",
          "v.version_number",
          "v.title",
          "v.lyrics",
          "v.created_at",
          "v.added_lines",
          "v.removed_lines",
          "t.created_at as timestamped_at",
        ])
        .where("v.song_id", "=", input.songId)
        .orderBy("v.version_number", "desc")
        .limit(input.limit + 1)
        .execute();
      const items = rows.slice(0, input.limit);
      const pins = items.length
        ? await db
            .selectFrom("project_songs as ps")
            .innerJoin("projects as p", "p.id", "ps.project_id")
            .select(["ps.pinned_version_id", "p.id", "p.name"])
            .where("ps.pinned_version_id", "in", items.map((i) => i.id))
            .where("p.deleted_at", "is", null)
            .execute()
        : [];
      return {
        items: items.map((v) => ({
          id: v.id,
          versionNumber: v.version_number,
          title: v.title,
          lyrics: v.lyrics,
          createdAt: new Date(v.created_at),
          timestampedAt: v.timestamped_at === null ? null : new Date(v.timestamped_at),
          pinnedInProjects: pins.filter((p) => p.pinned_version_id === v.id).map((p) => ({ projectId: p.id, projectName: p.name })),
          changes: { summary: { addedLines: v.added_lines, removedLines: v.removed_lines } },
        })),
        hasMore: rows.length > input.limit,
      };
    }),

  restoreVersion: authedProcedure
    .input(z.strictObject({ songId: entityId, versionNumber: z.number().int().min(1) }))
    .mutation(async ({ ctx, input }) => {
      const { db, config } = ctx.deps;
      const userId = ctx.user.id;
      const row = await db.transaction().execute(async (trx) => {
        await lockAccount(trx, ctx.user.id);
        const song = await ownSong(trx, userId, input.songId);
        if (!song) fail("NOT_FOUND", "Song not found.");
        if (song.deleted_at !== null) fail("CONFLICT", "This song is in Recently Deleted. Restore it first.");
        const version = await trx
          .selectFrom("song_versions")
          .selectAll()
          .where("song_id", "=", song.id)
          .where("version_number", "=", input.versionNumber)
          .executeTakeFirst();
        if (!version) fail("NOT_FOUND", "Version not found.");
        const now = config.now();
        const seq = await nextChangeSeq(trx, userId);
        const stored: SongRow = { ...song, lyrics: version.lyrics, updated_at: nextUpdatedAt(song.updated_at, now), change_seq: seq };
        await trx
          .updateTable("songs")
          .set({ lyrics: stored.lyrics, updated_at: stored.updated_at, change_seq: seq })
          .where("id", "=", song.id)
          .execute();
        await appendVersion(trx, stored, now);
        const policy = await accountPolicy(trx, userId);
        if (policy.versions.autoPrune) {
          await pruneVersions(trx, song.id, policy.versions.maxVersionsPerSong);
        }
        return stored;
      });
      return (await songDtos(db, userId, [row]))[0]!;
    }),

  deleteVersion: authedProcedure
    .input(z.strictObject({ songId: entityId, versionNumber: z.number().int().min(1) }))
    .mutation(async ({ ctx, input }) => {
      const { db } = ctx.deps;
      const userId = ctx.user.id;
      await db.transaction().execute(async (trx) => {
        await lockAccount(trx, ctx.user.id);
        const song = await ownSong(trx, userId, input.songId);
        if (!song) fail("NOT_FOUND", "Song not found.");
        const version = await trx
          .selectFrom("song_versions")
          .selectAll()
          .where("song_id", "=", song.id)
          .where("version_number", "=", input.versionNumber)
          .executeTakeFirst();
        if (!version) fail("NOT_FOUND", "Version not found.");
        const latest = await latestVersion(trx, song.id);
        if (latest?.id === version.id) fail("BAD_REQUEST", "The newest version cannot be deleted.");
        const ts = await trx.selectFrom("timestamps").select("id").where("song_version_id", "=", version.id).executeTakeFirst();
        if (ts) fail("FORBIDDEN", "A timestamped version cannot be deleted.");
        await trx.updateTable("project_songs").set({ pinned_version_id: null }).where("pinned_version_id", "=", version.id).execute();
        await trx.deleteFrom("song_versions").where("id", "=", version.id).execute();
      });
      return { deleted: true };
    }),
});


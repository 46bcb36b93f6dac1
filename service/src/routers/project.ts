import { z } from "zod";
import type { Selectable } from "kysely";
import { router, authedProcedure } from "../trpc.js";
import { fail, isUniqueViolation } from "../errors.js";
import { entityId, songFields, timeInput } from "./validation.js";
import type { ProjectsTable } from "../db/schema.js";
import { accountPolicy, lockAccount, nextChangeSeq, type Executor } from "../domain/prefs.js";
import { parseJson, songDtos } from "../domain/songs.js";
import { appendVersion } from "../domain/versions.js";
import { newId } from "../auth/tokens.js";

const PROJECT_TYPES = ["album", "ep", "mixtape", "book", "setlist", "other"] as const;
const STATUSES = ["active", "archived", "completed"] as const;

const cover = z.strictObject({
  kind: z.literal("gradient"),
  gradientFrom: z.string().regex(/^#[0-9a-fA-F]{6}$/),
  gradientTo: z.string().regex(/^#[0-9a-fA-F]{6}$/),
  angle: z.number().int().min(0).max(360),
  glyph: z.string().min(1).max(16),
});

const name = z.string().trim().min(1).max(120);
const description = z.string().max(2000);
const targetCount = z.number().int().min(1).max(500);

type ProjectRow = Selectable<ProjectsTable>;

const nameKey = (n: string) => n.trim().toLowerCase();

function projectDto(p: ProjectRow) {
  return {
    id: p.id,
    name: p.name,
    type: p.type as (typeof PROJECT_TYPES)[number],
    description: p.description,
    targetCount: p.target_count,
    status: p.status as (typeof STATUSES)[number],
    cover: parseJson<z.infer<typeof cover> | null>(p.cover, null),
    createdAt: new Date(p.created_at),
    updatedAt: new Date(p.updated_at),
  };
}

async function liveProject(db: Executor, userId: string, id: string): Promise<ProjectRow> {
  const p = await db
    .selectFrom("projects")
    .selectAll()
    .where("id", "=", id)
    .where("user_id", "=", userId)
    .where("deleted_at", "is", null)
    .executeTakeFirst();
  if (!p) fail("NOT_FOUND", "Project not found.");
  return p;
}

async function nameTaken(db: Executor, userId: string, key: string, exceptId?: string): Promise<boolean> {
  let q = db.selectFrom("projects").select("id").where("user_id", "=", userId).where("name_key", "=", key).where("deleted_at", "is", null);
  if (exceptId) q = q.where("id", "!=", exceptId);
  return !!(await q.executeTakeFirst());
}

async function ownLiveSongs(db: Executor, userId: string, ids: string[]): Promise<void> {
  if (new Set(ids).size !== ids.length) fail("BAD_REQUEST", "A song can appear only once in a project.");
  if (!ids.length) return;
  const rows = await db.selectFrom("songs").select("id").where("user_id", "=", userId).where("deleted_at", "is", null).where("id", "in", ids).execute();
  if (rows.length !== ids.length) fail("NOT_FOUND", "Song not found.");
}

async function members(db: Executor, projectId: string) {
  return db
    .selectFrom("project_songs as ps")
    .innerJoin("songs as s", "s.id", "ps.song_id")
    .select(["ps.song_id", "ps.position", "ps.pinned_version_id"])
    .where("ps.project_id", "=", projectId)
    .where("s.deleted_at", "is", null)
    .orderBy("ps.position")
    .execute();
}

/** Writes the member list in the given order; pins of songs that stay are kept. */
async function writeMembers(trx: Executor, userId: string, projectId: string, songIds: string[], now: number) {
  const before = await trx.selectFrom("project_songs").select(["song_id", "pinned_version_id"]).where("project_id", "=", projectId).execute();
  const trashedMembers = await trx
    .selectFrom("project_songs as ps")
    .innerJoin("songs as s", "s.id", "ps.song_id")
    .select("ps.song_id")
    .where("ps.project_id", "=", projectId)
    .where("s.deleted_at", "is not", null)
    .execute();
  // Songs in Recently Deleted keep their place behind the live ones, ready for a restore.
  const keepTrashed = trashedMembers.map((m) => m.song_id).filter((id) => !songIds.includes(id));
  const pins = new Map(before.map((b) => [b.song_id, b.pinned_version_id]));
  await trx.deleteFrom("project_songs").where("project_id", "=", projectId).execute();
  const all = [...songIds, ...keepTrashed];
  if (all.length) {
    await trx
      .insertInto("project_songs")
      .values(all.map((songId, position) => ({ project_id: projectId, song_id: songId, user_id: userId, position, pinned_version_id: pins.get(songId) ?? null })))
      .execute();
  }
  await trx.updateTable("projects").set({ updated_at: now }).where("id", "=", projectId).execute();
}

/** A whole album's lyrics many times over; one import cannot keep the service busy for long. */
const BUNDLE_LYRICS_MAX = 8_000_000;

const bundleInput = z.strictObject({
  project: z.strictObject({
    name,
    type: z.enum(PROJECT_TYPES),
    description: description.nullish(),
    targetCount: targetCount.nullish(),
    cover: cover.nullish(),
  }),
  entries: z
    .array(
      z.strictObject({
        position: z.number().int().min(0).max(1_000_000),
        song: z.strictObject({
          title: songFields.title,
          lyrics: songFields.lyrics,
          bpm: songFields.bpm.nullish(),
          key: songFields.key.nullish(),
          genre: songFields.genre.nullish(),
          metronomeSettings: songFields.metronomeSettings.nullish(),
        }),
        pinned: z.strictObject({ versionLabel: z.string().trim().min(1).max(100), lyrics: songFields.lyrics }).nullish(),
      }),
    )
    .max(500)
    .refine((list) => new Set(list.map((e) => e.position)).size === list.length, { message: "positions must be unique" })
    .refine((list) => list.reduce((n, e) => n + e.song.lyrics.length + (e.pinned?.lyrics.length ?? 0), 0) <= BUNDLE_LYRICS_MAX, {
      message: `the songs may hold at most ${BUNDLE_LYRICS_MAX.toLocaleString("en")} characters of lyrics in all`,
    }),
});

export const projectRouter = router({
  list: authedProcedure.query(async ({ ctx }) => {
    const { db } = ctx.deps;
    const rows = await db.selectFrom("projects").selectAll().where("user_id", "=", ctx.user.id).where("deleted_at", "is", null).orderBy("created_at").orderBy("id").execute();
    const counts = rows.length
      ? await db
          .selectFrom("project_songs as ps")
          .innerJoin("songs as s", "s.id", "ps.song_id")
          .select(["ps.project_id", (eb) => eb.fn.countAll<number>().as("n")])
          .where("ps.user_id", "=", ctx.user.id)
          .where("s.deleted_at", "is", null)
          .groupBy("ps.project_id")
          .execute()
      : [];
    return rows.map((p) => ({ ...projectDto(p), songCount: Number(counts.find((c) => c.project_id === p.id)?.n ?? 0) }));
  }),

  getById: authedProcedure.input(z.strictObject({ id: entityId })).query(async ({ ctx, input }) => {
    const { db } = ctx.deps;
    const p = await liveProject(db, ctx.user.id, input.id);
    const list = await members(db, p.id);
    const songRows = list.length ? await db.selectFrom("songs").selectAll().where("id", "in", list.map((m) => m.song_id)).execute() : [];
    const songs = await songDtos(db, ctx.user.id, songRows);
    const pinnedIds = list.map((m) => m.pinned_version_id).filter((v): v is string => v !== null);
    const pinned = pinnedIds.length
      ? await db.selectFrom("song_versions").select(["id", "version_number", "lyrics"]).where("id", "in", pinnedIds).execute()
      : [];
    return {
      ...projectDto(p),
      songCount: list.length,
      songs: list.map((m, index) => {
        const pv = pinned.find((v) => v.id === m.pinned_version_id);
        return {
          song: songs.find((s) => s.id === m.song_id)!,
          membership: {
            position: index,
            pinnedVersionId: m.pinned_version_id,
            ...(pv ? { pinnedVersion: { id: pv.id, versionNumber: pv.version_number, lyrics: pv.lyrics } } : {}),
          },
        };
      }),
    };
  }),

  create: authedProcedure
    .input(
      z.strictObject({
        name,
        type: z.enum(PROJECT_TYPES),
        description: description.nullish(),
        targetCount: targetCount.nullish(),
        status: z.enum(STATUSES).optional(),
        cover: cover.nullish(),
      }),
    )
    .mutation(async ({ ctx, input }) => {
      const { db, config } = ctx.deps;
      const now = config.now();
      const row: ProjectRow = {
        id: newId("prj"),
        user_id: ctx.user.id,
        name: input.name,
        name_key: nameKey(input.name),
        type: input.type,
        description: input.description ?? null,
        target_count: input.targetCount ?? null,
        status: input.status ?? "active",
        cover: input.cover ? JSON.stringify(input.cover) : null,
        created_at: now,
        updated_at: now,
        deleted_at: null,
      };
      try {
        await db.transaction().execute(async (trx) => {
          await lockAccount(trx, ctx.user.id);
          if (await nameTaken(trx, ctx.user.id, row.name_key)) fail("CONFLICT", "DUPLICATE_NAME");
          await trx.insertInto("projects").values(row).execute();
        });
      } catch (e) {
        if (isUniqueViolation(e)) fail("CONFLICT", "DUPLICATE_NAME");
        throw e;
      }
      return { ...projectDto(row), songCount: 0 };
    }),

  update: authedProcedure
    .input(
      z.strictObject({
        id: entityId,
        baseUpdatedAt: timeInput,
        data: z.strictObject({
          name: name.optional(),
          type: z.enum(PROJECT_TYPES).optional(),
          description: description.nullish(),
          targetCount: targetCount.nullish(),
          status: z.enum(STATUSES).optional(),
          cover: cover.nullish(),
        }),
      }),
    )
    .mutation(async ({ ctx, input }) => {
      const { db, config } = ctx.deps;
      let stored: ProjectRow;
      try {
        stored = await db.transaction().execute(async (trx) => {
          await lockAccount(trx, ctx.user.id);
          const p = await liveProject(trx, ctx.user.id, input.id);
          if (p.updated_at !== input.baseUpdatedAt) fail("CONFLICT", "STALE_WRITE");
          const d = input.data;
          const next: ProjectRow = {
            ...p,
            name: d.name ?? p.name,
            name_key: d.name ? nameKey(d.name) : p.name_key,
            type: d.type ?? p.type,
            description: d.description === undefined ? p.description : d.description,
            target_count: d.targetCount === undefined ? p.target_count : d.targetCount,
            status: d.status ?? p.status,
            cover: d.cover === undefined ? p.cover : d.cover === null ? null : JSON.stringify(d.cover),
            updated_at: Math.max(config.now(), p.updated_at + 1),
          };
          if (next.name_key !== p.name_key && (await nameTaken(trx, ctx.user.id, next.name_key, p.id))) fail("CONFLICT", "DUPLICATE_NAME");
          await trx
            .updateTable("projects")
            .set({
              name: next.name,
              name_key: next.name_key,
              type: next.type,
              description: next.description,
              target_count: next.target_count,
              status: next.status,
              cover: next.cover,
              updated_at: next.updated_at,
            })
            .where("id", "=", p.id)
            .execute();
          return next;
        });
      } catch (e) {
        if (isUniqueViolation(e)) fail("CONFLICT", "DUPLICATE_NAME");
        throw e;
      }
      return projectDto(stored);
    }),

  delete: authedProcedure.input(z.strictObject({ id: entityId })).mutation(async ({ ctx, input }) => {
    const { db, config } = ctx.deps;
    return db.transaction().execute(async (trx) => {
      await lockAccount(trx, ctx.user.id);
      const p = await liveProject(trx, ctx.user.id, input.id);
      const policy = await accountPolicy(trx, ctx.user.id);
      if (!policy.trashEnabled) {
        await trx.deleteFrom("projects").where("id", "=", p.id).execute();
        return { trashed: false };
      }
      await trx.updateTable("projects").set({ deleted_at: config.now() }).where("id", "=", p.id).execute();
      return { trashed: true };
    });
  }),

  setSongs: authedProcedure
    .input(z.strictObject({ projectId: entityId, songIds: z.array(entityId).max(500) }))
    .mutation(async ({ ctx, input }) => {
      const { db, config } = ctx.deps;
      await db.transaction().execute(async (trx) => {
        await lockAccount(trx, ctx.user.id);
        const p = await liveProject(trx, ctx.user.id, input.projectId);
        await ownLiveSongs(trx, ctx.user.id, input.songIds);
        await writeMembers(trx, ctx.user.id, p.id, input.songIds, config.now());
      });
      return { songIds: input.songIds };
    }),

  addSong: authedProcedure.input(z.strictObject({ projectId: entityId, songId: entityId })).mutation(async ({ ctx, input }) => {
    const { db, config } = ctx.deps;
    await db.transaction().execute(async (trx) => {
      await lockAccount(trx, ctx.user.id);
      const p = await liveProject(trx, ctx.user.id, input.projectId);
      await ownLiveSongs(trx, ctx.user.id, [input.songId]);
      const current = (await members(trx, p.id)).map((m) => m.song_id);
      if (current.includes(input.songId)) return;
      await writeMembers(trx, ctx.user.id, p.id, [...current, input.songId], config.now());
    });
    return { added: true };
  }),

  removeSong: authedProcedure.input(z.strictObject({ projectId: entityId, songId: entityId })).mutation(async ({ ctx, input }) => {
    const { db, config } = ctx.deps;
    await db.transaction().execute(async (trx) => {
      await lockAccount(trx, ctx.user.id);
      const p = await liveProject(trx, ctx.user.id, input.projectId);
      const current = (await members(trx, p.id)).map((m) => m.song_id);
      if (!current.includes(input.songId)) fail("NOT_FOUND", "That song is not in this project.");
      await trx.deleteFrom("project_songs").where("project_id", "=", p.id).where("song_id", "=", input.songId).execute();
      await writeMembers(trx, ctx.user.id, p.id, current.filter((id) => id !== input.songId), config.now());
    });
    return { removed: true };
  }),

  reorder: authedProcedure
    .input(z.strictObject({ projectId: entityId, orderedSongIds: z.array(entityId).max(500) }))
    .mutation(async ({ ctx, input }) => {
      const { db, config } = ctx.deps;
      await db.transaction().execute(async (trx) => {
        await lockAccount(trx, ctx.user.id);
        const p = await liveProject(trx, ctx.user.id, input.projectId);
        const current = (await members(trx, p.id)).map((m) => m.song_id);
        const same = current.length === input.orderedSongIds.length && new Set(input.orderedSongIds).size === current.length && current.every((id) => input.orderedSongIds.includes(id));
        if (!same) fail("CONFLICT", "STALE_WRITE");
        await writeMembers(trx, ctx.user.id, p.id, input.orderedSongIds, config.now());
      });
      return { orderedSongIds: input.orderedSongIds };
    }),

  setPinnedVersion: authedProcedure
    .input(z.strictObject({ projectId: entityId, songId: entityId, versionId: entityId.nullable() }))
    .mutation(async ({ ctx, input }) => {
      const { db, config } = ctx.deps;
      await db.transaction().execute(async (trx) => {
        await lockAccount(trx, ctx.user.id);
        const p = await liveProject(trx, ctx.user.id, input.projectId);
        const member = await trx.selectFrom("project_songs").select("song_id").where("project_id", "=", p.id).where("song_id", "=", input.songId).executeTakeFirst();
        if (!member) fail("NOT_FOUND", "That song is not in this project.");
        if (input.versionId) {
          const v = await trx.selectFrom("song_versions").select("id").where("id", "=", input.versionId).where("song_id", "=", input.songId).where("user_id", "=", ctx.user.id).executeTakeFirst();
          if (!v) fail("NOT_FOUND", "Version not found.");
        }
        await trx.updateTable("project_songs").set({ pinned_version_id: input.versionId }).where("project_id", "=", p.id).where("song_id", "=", input.songId).execute();
        await trx.updateTable("projects").set({ updated_at: Math.max(config.now(), p.updated_at + 1) }).where("id", "=", p.id).execute();
      });
      return { pinnedVersionId: input.versionId };
    }),

  /**
   * Creates the project and one new song per entry, in position order. A taken name gets a
   * numbered suffix, since the person importing cannot rename inside the bundle.
   */
  importBundle: authedProcedure.input(bundleInput).mutation(async ({ ctx, input }) => {
    const { db, config } = ctx.deps;
    const userId = ctx.user.id;
    return db.transaction().execute(async (trx) => {
      await lockAccount(trx, ctx.user.id);
      const now = config.now();
      let projectName = input.project.name;
      for (let n = 2; await nameTaken(trx, userId, nameKey(projectName)); n++) {
        const suffix = ` (${n})`;
        projectName = input.project.name.slice(0, 120 - suffix.length) + suffix;
      }
      const projectId = newId("prj");
      await trx
        .insertInto("projects")
        .values({
          id: projectId,
          user_id: userId,
          name: projectName,
          name_key: nameKey(projectName),
          type: input.project.type,
          description: input.project.description ?? null,
          target_count: input.project.targetCount ?? null,
          status: "active",
          cover: input.project.cover ? JSON.stringify(input.project.cover) : null,
          created_at: now,
          updated_at: now,
          deleted_at: null,
        })
        .execute();
      const ordered = [...input.entries].sort((a, b) => a.position - b.position);
      const songs: { position: number; createdSongId: string }[] = [];
      for (const [index, entry] of ordered.entries()) {
        const songId = newId("song");
        const seq = await nextChangeSeq(trx, userId);
        const song = {
          id: songId,
          user_id: userId,
          title: entry.song.title,
          lyrics: entry.song.lyrics,
          bpm: entry.song.bpm ?? null,
          key: entry.song.key ?? null,
          genre: entry.song.genre ?? null,
          description: null,
          tags: "[]",
          metronome_settings: entry.song.metronomeSettings ? JSON.stringify(entry.song.metronomeSettings) : null,
          created_at: now,
          updated_at: now,
          deleted_at: null,
          change_seq: seq,
        };
        await trx.insertInto("songs").values(song).execute();
        let pinnedVersionId: string | null = null;
        if (entry.pinned && entry.pinned.lyrics !== song.lyrics) {
          // The pinned take becomes the older version, the current lyrics the newer one.
          pinnedVersionId = await appendVersion(trx, { ...song, lyrics: entry.pinned.lyrics }, now);
          await appendVersion(trx, song, now);
        } else {
          const v = await appendVersion(trx, song, now);
          if (entry.pinned) pinnedVersionId = v;
        }
        await trx
          .insertInto("project_songs")
          .values({ project_id: projectId, song_id: songId, user_id: userId, position: index, pinned_version_id: pinnedVersionId })
          .execute();
        songs.push({ position: entry.position, createdSongId: songId });
      }
      return { projectId, name: projectName, songs };
    });
  }),
});

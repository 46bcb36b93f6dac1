import { z } from "zod";
import { router, authedProcedure } from "../trpc.js";
import { fail } from "../errors.js";
import { entityId } from "./validation.js";
import { accountPolicy, lockAccount, nextChangeSeq, type Executor } from "../domain/prefs.js";
import { nextUpdatedAt, purgeSong } from "../domain/songs.js";

const DAY = 24 * 60 * 60 * 1000;

async function trashedSongs(db: Executor, userId: string) {
  return db
    .selectFrom("songs")
    .select(["id", "title", "deleted_at"])
    .where("user_id", "=", userId)
    .where("deleted_at", "is not", null)
    .execute();
}

async function trashedProjects(db: Executor, userId: string) {
  return db
    .selectFrom("projects")
    .select(["id", "name", "deleted_at"])
    .where("user_id", "=", userId)
    .where("deleted_at", "is not", null)
    .execute();
}

async function purgeProject(db: Executor, projectId: string): Promise<void> {
  // Memberships go with the project (foreign key); the songs stay in the library.
  await db.deleteFrom("projects").where("id", "=", projectId).execute();
}

async function purgeAll(trx: Executor, userId: string, songIds: string[], projectIds: string[], now: number) {
  for (const id of songIds) await purgeSong(trx, userId, id, now);
  for (const id of projectIds) await purgeProject(trx, id);
}

export const trashRouter = router({
  list: authedProcedure.query(async ({ ctx }) => {
    const { db } = ctx.deps;
    const userId = ctx.user.id;
    const policy = await accountPolicy(db, userId);
    const purgesAt = (deletedAt: number) =>
      policy.trashRetentionDays === null ? null : new Date(deletedAt + policy.trashRetentionDays * DAY);
    const songs = await trashedSongs(db, userId);
    const projects = await trashedProjects(db, userId);
    const counts = projects.length
      ? await db
          .selectFrom("project_songs as ps")
          .innerJoin("songs as s", "s.id", "ps.song_id")
          .select(["ps.project_id", (eb) => eb.fn.countAll<number>().as("n")])
          .where("ps.project_id", "in", projects.map((p) => p.id))
          .where("s.deleted_at", "is", null)
          .groupBy("ps.project_id")
          .execute()
      : [];
    const items = [
      ...songs.map((s) => ({
        type: "song" as const,
        id: s.id,
        name: s.title,
        deletedAt: new Date(s.deleted_at!),
        purgesAt: purgesAt(s.deleted_at!),
      })),
      ...projects.map((p) => ({
        type: "project" as const,
        id: p.id,
        name: p.name,
        deletedAt: new Date(p.deleted_at!),
        purgesAt: purgesAt(p.deleted_at!),
        songCount: Number(counts.find((c) => c.project_id === p.id)?.n ?? 0),
      })),
    ].sort((a, b) => b.deletedAt.getTime() - a.deletedAt.getTime());
    return { items, count: items.length };
  }),

  restoreSong: authedProcedure.input(z.strictObject({ id: entityId })).mutation(async ({ ctx, input }) => {
    const { db, config } = ctx.deps;
    const userId = ctx.user.id;
    await db.transaction().execute(async (trx) => {
      await lockAccount(trx, ctx.user.id);
      const row = await trx
        .selectFrom("songs")
        .select(["id", "updated_at"])
        .where("id", "=", input.id)
        .where("user_id", "=", userId)
        .where("deleted_at", "is not", null)
        .executeTakeFirst();
      if (!row) fail("NOT_FOUND", "That song is not in Recently Deleted.");
      const seq = await nextChangeSeq(trx, userId);
      await trx
        .updateTable("songs")
        .set({ deleted_at: null, updated_at: nextUpdatedAt(row.updated_at, config.now()), change_seq: seq })
        .where("id", "=", row.id)
        .execute();
    });
    return { restored: true };
  }),

  restoreProject: authedProcedure.input(z.strictObject({ id: entityId })).mutation(async ({ ctx, input }) => {
    const { db, config } = ctx.deps;
    const userId = ctx.user.id;
    await db.transaction().execute(async (trx) => {
      await lockAccount(trx, ctx.user.id);
      const row = await trx
        .selectFrom("projects")
        .select(["id", "name_key"])
        .where("id", "=", input.id)
        .where("user_id", "=", userId)
        .where("deleted_at", "is not", null)
        .executeTakeFirst();
      if (!row) fail("NOT_FOUND", "That project is not in Recently Deleted.");
      const clash = await trx
        .selectFrom("projects")
        .select("id")
        .where("user_id", "=", userId)
        .where("name_key", "=", row.name_key)
        .where("deleted_at", "is", null)
        .executeTakeFirst();
      if (clash) fail("CONFLICT", "DUPLICATE_NAME");
      await trx.updateTable("projects").set({ deleted_at: null, updated_at: config.now() }).where("id", "=", row.id).execute();
    });
    return { restored: true };
  }),

  purgeSong: authedProcedure.input(z.strictObject({ id: entityId })).mutation(async ({ ctx, input }) => {
    const { db, config } = ctx.deps;
    const userId = ctx.user.id;
    await db.transaction().execute(async (trx) => {
      await lockAccount(trx, ctx.user.id);
      const row = await trx
        .selectFrom("songs")
        .select("id")
        .where("id", "=", input.id)
        .where("user_id", "=", userId)
        .where("deleted_at", "is not", null)
        .executeTakeFirst();
      if (!row) fail("NOT_FOUND", "That song is not in Recently Deleted.");
      await purgeSong(trx, userId, row.id, config.now());
    });
    return { purgedSongIds: [input.id] };
  }),

  purgeProject: authedProcedure.input(z.strictObject({ id: entityId })).mutation(async ({ ctx, input }) => {
    const { db } = ctx.deps;
    const userId = ctx.user.id;
    await db.transaction().execute(async (trx) => {
      await lockAccount(trx, ctx.user.id);
      const row = await trx
        .selectFrom("projects")
        .select("id")
        .where("id", "=", input.id)
        .where("user_id", "=", userId)
        .where("deleted_at", "is not", null)
        .executeTakeFirst();
      if (!row) fail("NOT_FOUND", "That project is not in Recently Deleted.");
      await purgeProject(trx, row.id);
    });
    return { purged: true };
  }),

  empty: authedProcedure.mutation(async ({ ctx }) => {
    const { db, config } = ctx.deps;
    const userId = ctx.user.id;
    return db.transaction().execute(async (trx) => {
      await lockAccount(trx, ctx.user.id);
      const songs = (await trashedSongs(trx, userId)).map((s) => s.id);
      const projects = (await trashedProjects(trx, userId)).map((p) => p.id);
      await purgeAll(trx, userId, songs, projects, config.now());
      return { purged: songs.length + projects.length, purgedSongIds: songs };
    });
  }),

  purgeExpired: authedProcedure.mutation(async ({ ctx }) => {
    const { db, config } = ctx.deps;
    const userId = ctx.user.id;
    return db.transaction().execute(async (trx) => {
      await lockAccount(trx, ctx.user.id);
      const policy = await accountPolicy(trx, userId);
      if (policy.trashRetentionDays === null) return { purged: 0, purgedSongIds: [] as string[] };
      const now = config.now();
      const cutoff = now - policy.trashRetentionDays * DAY;
      const songs = (await trashedSongs(trx, userId)).filter((s) => s.deleted_at! <= cutoff).map((s) => s.id);
      const projects = (await trashedProjects(trx, userId)).filter((p) => p.deleted_at! <= cutoff).map((p) => p.id);
      await purgeAll(trx, userId, songs, projects, now);
      return { purged: songs.length + projects.length, purgedSongIds: songs };
    });
  }),
});

import { z } from "zod";
import { router, authedProcedure } from "../trpc.js";

export const syncRouter = router({
  sessionInfo: authedProcedure.query(({ ctx }) => ({
    userId: ctx.user.id,
    signedInAt: ctx.user.signedInAt as number | null,
    serverNow: ctx.deps.config.now(),
  })),

  classifyIds: authedProcedure
    .input(z.strictObject({ entityType: z.enum(["song", "project"]), ids: z.array(z.string().max(128)).max(500) }))
    .mutation(async ({ ctx, input }) => {
      const { db } = ctx.deps;
      const userId = ctx.user.id;
      const ids = [...new Set(input.ids)];
      const owned = new Set<string>();
      const foreign = new Set<string>();
      if (ids.length) {
        const table = input.entityType === "song" ? "songs" : "projects";
        const rows = await db.selectFrom(table).select(["id", "user_id"]).where("id", "in", ids).execute();
        for (const r of rows) (r.user_id === userId ? owned : foreign).add(r.id);
        if (input.entityType === "song") {
          // A song this account purged is still its own: a stale change must not recreate it elsewhere.
          const tombs = await db
            .selectFrom("song_tombstones")
            .select("song_id")
            .where("user_id", "=", userId)
            .where("song_id", "in", ids)
            .execute();
          for (const t of tombs) if (!foreign.has(t.song_id)) owned.add(t.song_id);
        }
      }
      return {
        owned: ids.filter((id) => owned.has(id)),
        foreign: ids.filter((id) => foreign.has(id)),
        unknown: ids.filter((id) => !owned.has(id) && !foreign.has(id)),
      };
    }),
});

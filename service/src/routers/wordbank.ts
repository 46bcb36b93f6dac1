import { z } from "zod";
import { router, authedProcedure } from "../trpc.js";
import { fail } from "../errors.js";
import { entityId } from "./validation.js";
import { newId } from "../auth/tokens.js";
import { parseJson } from "../domain/songs.js";

const SOURCE_KINDS = [
  "rhyme", "synonym", "word-family", "slang", "describes", "associated",
  "metaphor", "simile", "phrase", "figure", "manual", "recording",
] as const;

const entryInput = z.strictObject({
  word: z.string().trim().min(1).max(200),
  notes: z.string().max(2000).nullish(),
  tags: z.array(z.string().trim().min(1).max(40)).max(20).optional(),
  source: z.strictObject({ kind: z.enum(SOURCE_KINDS), seed: z.string().max(100).nullish() }).nullish(),
  linkedSongId: entityId.nullish(),
});

type Row = {
  id: string; word: string; notes: string | null; tags: string; source_kind: string | null;
  source_seed: string | null; linked_song_id: string | null; created_at: number;
};

const entryDto = (r: Row) => ({
  id: r.id,
  word: r.word,
  notes: r.notes,
  tags: parseJson<string[]>(r.tags, []),
  source: r.source_kind ? { kind: r.source_kind, ...(r.source_seed ? { seed: r.source_seed } : {}) } : null,
  linkedSongId: r.linked_song_id,
  createdAt: new Date(r.created_at),
});

export const wordbankRouter = router({
  /** Search matches the word, notes, tags and source seed, case-insensitively. */
  list: authedProcedure
    .input(z.strictObject({ search: z.string().max(200).optional() }).optional())
    .query(async ({ ctx, input }) => {
      const rows = await ctx.deps.db
        .selectFrom("wordbank_entries")
        .selectAll()
        .where("user_id", "=", ctx.user.id)
        .orderBy("created_at", "desc")
        .orderBy("id")
        .execute();
      const q = input?.search?.trim().toLowerCase();
      const entries = rows.map(entryDto);
      if (!q) return entries;
      return entries.filter(
        (e) =>
          e.word.toLowerCase().includes(q) ||
          (e.notes ?? "").toLowerCase().includes(q) ||
          e.tags.some((t) => t.toLowerCase().includes(q)) ||
          (e.source && "seed" in e.source && String(e.source.seed).toLowerCase().includes(q)),
      );
    }),

  create: authedProcedure.input(entryInput).mutation(async ({ ctx, input }) => {
    const { db, config } = ctx.deps;
    if (input.linkedSongId) {
      const song = await db.selectFrom("songs").select("id").where("id", "=", input.linkedSongId).where("user_id", "=", ctx.user.id).executeTakeFirst();
      if (!song) fail("NOT_FOUND", "Song not found.");
    }
    const row: Row & { user_id: string } = {
      id: newId("wb"),
      user_id: ctx.user.id,
      word: input.word,
      notes: input.notes ?? null,
      tags: JSON.stringify(input.tags ?? []),
      source_kind: input.source?.kind ?? null,
      source_seed: input.source?.seed ?? null,
      linked_song_id: input.linkedSongId ?? null,
      created_at: config.now(),
    };
    await db.insertInto("wordbank_entries").values(row).execute();
    return entryDto(row);
  }),

  delete: authedProcedure.input(z.strictObject({ id: entityId })).mutation(async ({ ctx, input }) => {
    const res = await ctx.deps.db
      .deleteFrom("wordbank_entries")
      .where("id", "=", input.id)
      .where("user_id", "=", ctx.user.id)
      .executeTakeFirst();
    if (Number(res.numDeletedRows) !== 1) fail("NOT_FOUND", "Word bank entry not found.");
    return { deleted: true };
  }),
});

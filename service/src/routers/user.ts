import { z } from "zod";
import { limitedPasswordCheck } from "../auth/passwordChecks.js";
import { router, authedProcedure } from "../trpc.js";
import { fail } from "../errors.js";
import { jsonObject } from "./validation.js";
import { userDto } from "../auth/accounts.js";
import { verifyPassword, PASSWORD_MAX } from "../auth/passwords.js";
import { parseJson, songDto } from "../domain/songs.js";
import { lockAccount } from "../domain/prefs.js";

const PREFS_MAX_CHARS = 512 * 1024;

function readPrefs(text: string | null): Record<string, unknown> | null {
  const v = parseJson<unknown>(text, null);
  return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

export const userRouter = router({
  getProfile: authedProcedure.query(async ({ ctx }) => {
    const user = await ctx.deps.db.selectFrom("users").selectAll().where("id", "=", ctx.user.id).executeTakeFirstOrThrow();
    return {
      ...userDto(user),
      preferences: readPrefs(user.preferences),
      preferencesUpdatedAt: user.preferences_updated_at === null ? null : new Date(user.preferences_updated_at),
    };
  }),

  updatePreferences: authedProcedure.input(jsonObject(PREFS_MAX_CHARS)).mutation(async ({ ctx, input }) => {
    const now = ctx.deps.config.now();
    await ctx.deps.db
      .updateTable("users")
      .set({ preferences: JSON.stringify(input), preferences_updated_at: now })
      .where("id", "=", ctx.user.id)
      .execute();
    return { preferencesUpdatedAt: new Date(now) };
  }),

  /** Replaces the named sections whole and leaves the others as stored. */
  patchPreferences: authedProcedure
    .input(z.record(z.string().min(1).max(64), z.record(z.string(), z.unknown())))
    .mutation(async ({ ctx, input }) => {
      const { db, config } = ctx.deps;
      const now = config.now();
      await db.transaction().execute(async (trx) => {
        await lockAccount(trx, ctx.user.id);
        const user = await trx.selectFrom("users").select("preferences").where("id", "=", ctx.user.id).executeTakeFirstOrThrow();
        const merged = { ...(readPrefs(user.preferences) ?? {}), ...input };
        const text = JSON.stringify(merged);
        if (text.length > PREFS_MAX_CHARS) fail("PAYLOAD_TOO_LARGE", "These preferences are too large to store.");
        await trx.updateTable("users").set({ preferences: text, preferences_updated_at: now }).where("id", "=", ctx.user.id).execute();
      });
      return { preferencesUpdatedAt: new Date(now) };
    }),

  exportMyData: authedProcedure.query(async ({ ctx }) => {
    const { db, config } = ctx.deps;
    const userId = ctx.user.id;
    const user = await db.selectFrom("users").selectAll().where("id", "=", userId).executeTakeFirstOrThrow();
    const songs = await db.selectFrom("songs").selectAll().where("user_id", "=", userId).orderBy("created_at").execute();
    const versions = await db.selectFrom("song_versions").selectAll().where("user_id", "=", userId).orderBy("song_id").orderBy("version_number").execute();
    const projects = await db.selectFrom("projects").selectAll().where("user_id", "=", userId).orderBy("created_at").execute();
    const members = await db.selectFrom("project_songs").selectAll().where("user_id", "=", userId).orderBy("project_id").orderBy("position").execute();
    const timestamps = await db.selectFrom("timestamps").selectAll().where("user_id", "=", userId).orderBy("created_at").execute();
    const words = await db.selectFrom("wordbank_entries").selectAll().where("user_id", "=", userId).orderBy("created_at").execute();
    const feedback = await db.selectFrom("feedback").selectAll().where("user_id", "=", userId).orderBy("created_at").execute();
    const identities = await db.selectFrom("oauth_identities").select(["provider", "created_at"]).where("user_id", "=", userId).execute();
    const iso = (ms: number | null) => (ms === null ? null : new Date(ms).toISOString());
    // Plain JSON throughout: the client saves this answer as a file as it stands.
    return {
      exportedAt: new Date(config.now()).toISOString(),
      account: { ...userDto(user), createdAt: iso(user.created_at), signInProviders: identities.map((i) => i.provider) },
      preferences: readPrefs(user.preferences),
      preferencesUpdatedAt: iso(user.preferences_updated_at),
      songs: songs.map((s) => {
        const d = songDto(s);
        return { ...d, createdAt: iso(s.created_at), updatedAt: iso(s.updated_at), deletedAt: iso(s.deleted_at), projectIds: undefined, projectLinks: undefined };
      }),
      versions: versions.map((v) => ({
        id: v.id,
        songId: v.song_id,
        versionNumber: v.version_number,
        title: v.title,
        lyrics: v.lyrics,
        createdAt: iso(v.created_at),
      })),
      projects: projects.map((p) => ({
        id: p.id,
        name: p.name,
        type: p.type,
        description: p.description,
        targetCount: p.target_count,
        status: p.status,
        cover: parseJson(p.cover, null),
        createdAt: iso(p.created_at),
        updatedAt: iso(p.updated_at),
        deletedAt: iso(p.deleted_at),
        songs: members
          .filter((m) => m.project_id === p.id)
          .map((m) => ({ songId: m.song_id, position: m.position, pinnedVersionId: m.pinned_version_id })),
      })),
      timestampCertificates: timestamps.map((t) => parseJson(t.certificate, null)),
      wordBank: words.map((w) => ({
        id: w.id,
        word: w.word,
        notes: w.notes,
        tags: parseJson(w.tags, []),
        source: w.source_kind ? { kind: w.source_kind, seed: w.source_seed ?? undefined } : null,
        linkedSongId: w.linked_song_id,
        createdAt: iso(w.created_at),
      })),
      feedback: feedback.map((f) => ({ id: f.id, category: f.category, message: f.message, email: f.email, createdAt: iso(f.created_at) })),
    };
  }),

  deleteMyAccount: authedProcedure
    .input(z.strictObject({ password: z.string().max(PASSWORD_MAX).optional(), confirm: z.literal(true) }))
    .mutation(async ({ ctx, input }) => {
      const { db } = ctx.deps;
      const user = await db.selectFrom("users").selectAll().where("id", "=", ctx.user.id).executeTakeFirstOrThrow();
      if (user.password_hash) {
        if (!input.password) fail("BAD_REQUEST", "Enter your password to delete your account.");
        const hash = user.password_hash;
        const password = input.password;
        if (!(await limitedPasswordCheck(ctx.deps, user.email, ctx.ip, () => verifyPassword(hash, password)))) fail("FORBIDDEN", "That password is not correct.");
      }
      // Foreign keys carry the deletion to everything the account owns.
      await db.transaction().execute(async (trx) => {
        await trx.deleteFrom("project_songs").where("user_id", "=", user.id).execute();
        await trx.deleteFrom("users").where("id", "=", user.id).execute();
      });
      ctx.session.lookup = null;
      return { deleted: true };
    }),
});

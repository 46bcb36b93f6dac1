import crypto from "node:crypto";
import { z } from "zod";
import { router, publicProcedure, authedProcedure } from "../trpc.js";
import { fail } from "../errors.js";
import { burnPasswordCheck, hashPassword, PASSWORD_MAX, PASSWORD_MIN, verifyPassword } from "../auth/passwords.js";
import { createSession, normaliseEmail, revokeSessions, sendVerificationMail, userDto } from "../auth/accounts.js";
import { hashToken } from "../auth/tokens.js";
import { limitedPasswordCheck } from "../auth/passwordChecks.js";

const PROVIDER_LABEL = { google: "Google", facebook: "Facebook" } as const;
const DESKTOP_OAUTH_TTL_MS = 10 * 60 * 1000;

export const authRouter = router({
  oauthProviders: publicProcedure.query(({ ctx }) => ({
    google: ctx.deps.config.oauth.google !== null,
    facebook: ctx.deps.config.oauth.facebook !== null,
  })),

  login: publicProcedure
    .input(z.strictObject({ email: z.string().max(320), password: z.string().max(PASSWORD_MAX) }))
    .mutation(async ({ ctx, input }) => {
      const { db } = ctx.deps;
      const email = normaliseEmail(input.email);
      const user = await db.selectFrom("users").selectAll().where("email", "=", email).executeTakeFirst();
      const ok = await limitedPasswordCheck(ctx.deps, email, ctx.ip, () =>
        user?.password_hash ? verifyPassword(user.password_hash, input.password) : burnPasswordCheck(input.password).then(() => false),
      );
      if (!ok || !user) fail("UNAUTHORIZED", "Incorrect email or password.");
      const session = await createSession(ctx.deps, user.id);
      return { token: session.token, expiresAt: session.expiresAt, user: userDto(user) };
    }),

  logout: authedProcedure.mutation(async ({ ctx }) => {
    await ctx.deps.db
      .updateTable("sessions")
      .set({ revoked_at: ctx.deps.config.now() })
      .where("token_hash", "=", ctx.user.tokenHash)
      .execute();
    ctx.session.lookup = null;
    return { signedOut: true };
  }),

  changePassword: authedProcedure
    .input(z.strictObject({ currentPassword: z.string().max(PASSWORD_MAX).optional(), newPassword: z.string().min(PASSWORD_MIN).max(PASSWORD_MAX) }))
    .mutation(async ({ ctx, input }) => {
      const { db, config } = ctx.deps;
      const user = await db.selectFrom("users").selectAll().where("id", "=", ctx.user.id).executeTakeFirstOrThrow();
      const hash = user.password_hash;
      if (hash && !(await limitedPasswordCheck(ctx.deps, user.email, ctx.ip, () => verifyPassword(hash, input.currentPassword ?? "")))) {
        fail("FORBIDDEN", "The current password is not correct.");
      }
      const now = config.now();
      await db.transaction().execute(async (trx) => {
        await trx
          .updateTable("users")
          .set({ password_hash: await hashPassword(input.newPassword), password_changed_at: Math.max(now, user.password_changed_at + 1) })
          .where("id", "=", user.id)
          .execute();
        // Every other device signs in again with the new password.
        await revokeSessions(trx, user.id, now, ctx.user.tokenHash);
      });
      return { changed: true };
    }),

  requestEmailVerification: authedProcedure.mutation(async ({ ctx }) => {
    const user = await ctx.deps.db.selectFrom("users").selectAll().where("id", "=", ctx.user.id).executeTakeFirstOrThrow();
    if (user.email_verified === 1) return;
    try {
      await sendVerificationMail(ctx.deps, user);
    } catch (e) {
      ctx.deps.log(`[mail] verification for ${user.email} not sent: ${e instanceof Error ? e.message : String(e)}`);
      fail("BAD_GATEWAY", "The verification email could not be sent. Please try again later.");
    }
  }),

  initDesktopOAuth: publicProcedure
    .input(z.strictObject({ provider: z.enum(["google", "facebook"]) }))
    .mutation(async ({ ctx, input }) => {
      const { db, config } = ctx.deps;
      if (!config.oauth[input.provider]) fail("BAD_REQUEST", `Sign-in with ${PROVIDER_LABEL[input.provider]} is not available.`);
      const nonce = crypto.randomBytes(32).toString("base64url");
      const state = crypto.randomBytes(24).toString("base64url");
      const userCode = String(crypto.randomInt(0, 1_000_000)).padStart(6, "0");
      const now = config.now();
      await db
        .insertInto("desktop_oauth")
        .values({
          nonce_hash: hashToken(nonce),
          state,
          provider: input.provider,
          user_code: userCode,
          created_at: now,
          expires_at: now + DESKTOP_OAUTH_TTL_MS,
          user_id: null,
          consumed_at: null,
        })
        .execute();
      return {
        nonce,
        userCode,
        oauthUrl: `${config.publicOrigin}/auth/desktop?state=${encodeURIComponent(state)}`,
        expiresAt: new Date(now + DESKTOP_OAUTH_TTL_MS),
      };
    }),

  pollDesktopOAuth: publicProcedure.input(z.strictObject({ nonce: z.string().min(1).max(200) })).query(async ({ ctx, input }) => {
    const { db, config } = ctx.deps;
    const nonceHash = hashToken(input.nonce);
    const now = config.now();
    const row = await db.selectFrom("desktop_oauth").selectAll().where("nonce_hash", "=", nonceHash).executeTakeFirst();
    if (!row || row.expires_at <= now || row.consumed_at !== null) {
      fail("NOT_FOUND", "This sign-in request has expired. Please try again.");
    }
    if (!row.user_id) return { ready: false as const, token: null, userJson: null };
    // Only the first poll after completion receives a token.
    const claimed = await db
      .updateTable("desktop_oauth")
      .set({ consumed_at: now })
      .where("nonce_hash", "=", nonceHash)
      .where("consumed_at", "is", null)
      .executeTakeFirst();
    if (Number(claimed.numUpdatedRows) !== 1) fail("NOT_FOUND", "This sign-in request has expired. Please try again.");
    const user = await db.selectFrom("users").selectAll().where("id", "=", row.user_id).executeTakeFirstOrThrow();
    const session = await createSession(ctx.deps, user.id);
    return { ready: true as const, token: session.token as string | null, userJson: JSON.stringify(userDto(user)) as string | null, expiresAt: session.expiresAt };
  }),
});

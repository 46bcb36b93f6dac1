import type { Selectable } from "kysely";
import type { UsersTable } from "../db/schema.js";
import type { AppDeps } from "../trpc.js";
import type { Executor } from "../domain/prefs.js";
import { hashToken, newId, newToken } from "./tokens.js";
import { hashPassword } from "./passwords.js";
import { signLink } from "./signedLinks.js";

export type UserRow = Selectable<UsersTable>;

export function userDto(u: UserRow) {
  return {
    id: u.id,
    email: u.email,
    displayName: u.display_name,
    emailVerified: u.email_verified === 1,
    hasPassword: u.password_hash !== null,
    createdAt: new Date(u.created_at),
  };
}

export const normaliseEmail = (email: string) => email.trim().toLowerCase();

export async function createSession(deps: AppDeps, userId: string): Promise<{ token: string; expiresAt: Date }> {
  const token = newToken();
  const now = deps.config.now();
  const expiresAt = now + deps.config.sessionDays * 24 * 60 * 60 * 1000;
  await deps.db
    .insertInto("sessions")
    .values({ token_hash: hashToken(token), user_id: userId, created_at: now, expires_at: expiresAt, revoked_at: null })
    .execute();
  return { token, expiresAt: new Date(expiresAt) };
}

export async function revokeSessions(db: Executor, userId: string, now: number, keepTokenHash?: string): Promise<void> {
  let q = db.updateTable("sessions").set({ revoked_at: now }).where("user_id", "=", userId).where("revoked_at", "is", null);
  if (keepTokenHash) q = q.where("token_hash", "!=", keepTokenHash);
  await q.execute();
}

export class EmailTakenError extends Error {
  constructor() {
    super("An account with that email address already exists.");
  }
}

export async function registerAccount(
  deps: AppDeps,
  email: string,
  password: string | null,
  opts: { verified?: boolean; displayName?: string | null } = {},
): Promise<UserRow> {
  const normalised = normaliseEmail(email);
  const existing = await deps.db.selectFrom("users").select("id").where("email", "=", normalised).executeTakeFirst();
  if (existing) throw new EmailTakenError();
  const now = deps.config.now();
  const row: UserRow = {
    id: newId("usr"),
    email: normalised,
    email_verified: opts.verified ? 1 : 0,
    password_hash: password === null ? null : await hashPassword(password),
    display_name: opts.displayName ?? null,
    created_at: now,
    change_seq: 0,
    preferences: null,
    preferences_updated_at: null,
    password_changed_at: now,
  };
  try {
    await deps.db.insertInto("users").values(row).execute();
  } catch (e) {
    // Two registrations racing for one address: the unique index decides.
    const again = await deps.db.selectFrom("users").select("id").where("email", "=", normalised).executeTakeFirst();
    if (again) throw new EmailTakenError();
    throw e;
  }
  if (!row.email_verified) {
    // The account stands even when the relay is down; the app's banner offers to resend.
    await sendVerificationMail(deps, row).catch((e) =>
      deps.log(`[mail] verification for ${row.email} not sent: ${e instanceof Error ? e.message : String(e)}`),
    );
  }
  return row;
}

export async function sendVerificationMail(deps: AppDeps, user: UserRow): Promise<void> {
  const token = signLink(deps.linkSecret, {
    u: user.id,
    p: "verify-email",
    e: deps.config.now() + 3 * 24 * 60 * 60 * 1000,
    s: user.password_changed_at,
    m: user.email,
  });
  const link = `${deps.config.publicOrigin}/auth/verify?token=${encodeURIComponent(token)}`;
  await deps.mailer.send({
    to: user.email,
    subject: "Verify your Songloft Zez email address",
    text: `Hello,\n\nPlease confirm that this is your email address by opening this link within three days:\n\n${link}\n\nIf you did not create a Songloft Zez account, you can ignore this message.\n`,
  });
}

export async function sendResetMail(deps: AppDeps, user: UserRow): Promise<void> {
  const token = signLink(deps.linkSecret, {
    u: user.id,
    p: "reset-password",
    e: deps.config.now() + 60 * 60 * 1000,
    s: user.password_changed_at,
    m: user.email,
  });
  const link = `${deps.config.publicOrigin}/auth/reset?token=${encodeURIComponent(token)}`;
  await deps.mailer.send({
    to: user.email,
    subject: "Reset your Songloft Zez password",
    text: `Hello,\n\nSomeone asked to reset the password of this Songloft Zez account. To choose a new password, open this link within one hour:\n\n${link}\n\nIf it was not you, ignore this message; your password stays as it is.\n`,
  });
}

import type { Db } from "../db/open.js";
import type { Kysely, Transaction } from "kysely";
import type { Database } from "../db/schema.js";
import { compiledQuery } from "../db/compiled.js";
import { ServiceError } from "../errors.js";

export type Executor = Db | Transaction<Database> | Kysely<Database>;

export interface VersionPrefs {
  maxVersionsPerSong: number;
  autoPrune: boolean;
  minCharDiffForVersion: number;
  minSecondsBetweenVersions: number;
}

export const DEFAULT_VERSION_PREFS: VersionPrefs = {
  maxVersionsPerSong: 50,
  autoPrune: true,
  minCharDiffForVersion: 25,
  minSecondsBetweenVersions: 60,
};

export type ConflictPolicy = "prompt" | "local-wins" | "remote-wins" | "newest-wins";

export interface AccountPolicy {
  trashEnabled: boolean;
  /** null keeps trashed items forever. */
  trashRetentionDays: number | null;
  conflictResolution: ConflictPolicy;
  versions: VersionPrefs;
}

function section(prefs: unknown, name: string): Record<string, unknown> {
  if (prefs && typeof prefs === "object" && !Array.isArray(prefs)) {
    const s = (prefs as Record<string, unknown>)[name];
    if (s && typeof s === "object" && !Array.isArray(s)) return s as Record<string, unknown>;
  }
  return {};
}

const intIn = (v: unknown, lo: number, hi: number, d: number) =>
  typeof v === "number" && Number.isInteger(v) && v >= lo && v <= hi ? v : d;

export function versionPrefsFrom(raw: unknown): VersionPrefs {
  const s = raw && typeof raw === "object" ? (raw as Record<string, unknown>) : {};
  return {
    maxVersionsPerSong: intIn(s.maxVersionsPerSong, 0, 1000, DEFAULT_VERSION_PREFS.maxVersionsPerSong),
    autoPrune: typeof s.autoPrune === "boolean" ? s.autoPrune : DEFAULT_VERSION_PREFS.autoPrune,
    minCharDiffForVersion: intIn(s.minCharDiffForVersion, 0, 10000, DEFAULT_VERSION_PREFS.minCharDiffForVersion),
    minSecondsBetweenVersions: intIn(s.minSecondsBetweenVersions, 0, 86400, DEFAULT_VERSION_PREFS.minSecondsBetweenVersions),
  };
}

/** The account's synced preferences decide trash and conflict behaviour; absent values take the defaults. */
export async function accountPolicy(db: Executor, userId: string): Promise<AccountPolicy> {
  const row = await db.selectFrom("users").select("preferences").where("id", "=", userId).executeTakeFirst();
  return policyFrom(row?.preferences ?? null);
}

/** The policy that the stored preferences text gives. */
export function policyFrom(text: string | null): AccountPolicy {
  let prefs: unknown = null;
  if (text) {
    try {
      prefs = JSON.parse(text);
    } catch {
      prefs = null;
    }
  }
  const general = section(prefs, "general");
  const sync = section(prefs, "sync");
  const retention = general.trashRetentionDays;
  const policy = sync.conflictResolution;
  return {
    trashEnabled: typeof general.trashEnabled === "boolean" ? general.trashEnabled : true,
    trashRetentionDays:
      retention === null ? null : typeof retention === "number" && Number.isInteger(retention) && retention > 0 ? retention : 30,
    conflictResolution:
      policy === "local-wins" || policy === "remote-wins" || policy === "prompt" ? policy : "newest-wins",
    versions: versionPrefsFrom(section(prefs, "versions")),
  };
}

/** Raises the account's change counter; the row lock it takes orders concurrent writers. */
export async function nextChangeSeq(trx: Executor, userId: string): Promise<number> {
  const row = await trx
    .updateTable("users")
    .set((eb) => ({ change_seq: eb("change_seq", "+", 1) }))
    .where("id", "=", userId)
    .returning("change_seq")
    .executeTakeFirstOrThrow();
  return Number(row.change_seq);
}

/**
 * Serialises an account's writers for the rest of the transaction (a row lock on PostgreSQL;
 * SQLite already runs one writer at a time), so a read-check-write cannot interleave with another.
 */
export async function lockAccount(trx: Executor, userId: string): Promise<void> {
  await trx
    .updateTable("users")
    .set((eb) => ({ change_seq: eb.ref("change_seq") }))
    .where("id", "=", userId)
    .execute();
}

/**
 * The start of a save, in one statement: locks the account like `lockAccount`, takes the next
 * change number and reads the preferences that decide the save's policy. Each round trip of a
 * save's transaction holds a pooled connection and the account's lock a little longer. A save
 * that ends up writing nothing leaves its number unused, which the change feed does not mind:
 * cursors only need numbers to grow.
 */
export async function lockAndNumber(
  trx: Executor,
  userId: string,
  session?: { tokenHash: string; now: number },
): Promise<{ seq: number; policy: AccountPolicy }> {
  const row = (session ? await takeNumberInSession(trx, userId, session.tokenHash, userId, session.now) : await takeNumber(trx, userId)).rows[0];
  if (!row) {
    if (session) throw new ServiceError({ code: "UNAUTHORIZED", message: "Your session has ended. Please sign in again." });
    throw new Error(`lockAndNumber: no account ${userId}`);
  }
  return { seq: Number(row.change_seq), policy: policyFrom(row.preferences) };
}

/**
 * `takeNumber`, done only while the caller's session is live: the save's own first statement
 * checks what a separate look-up before it would have, in the database every instance shares,
 * so a sign-out anywhere stops the next save without a round trip of its own.
 */
const takeNumberInSession = compiledQuery((db, userId: string, tokenHash: string, sessionUser: string, now: number) =>
  db
    .updateTable("users")
    .set((eb) => ({ change_seq: eb("change_seq", "+", 1) }))
    .where("id", "=", userId)
    .where((eb) =>
      eb.exists(
        eb
          .selectFrom("sessions")
          .select("sessions.token_hash")
          .where("sessions.token_hash", "=", tokenHash)
          .where("sessions.user_id", "=", sessionUser)
          .where("sessions.revoked_at", "is", null)
          .where("sessions.expires_at", ">", now),
      ),
    )
    .returning(["change_seq", "preferences"]),
);

const takeNumber = compiledQuery((db, userId: string) =>
  db
    .updateTable("users")
    .set((eb) => ({ change_seq: eb("change_seq", "+", 1) }))
    .where("id", "=", userId)
    .returning(["change_seq", "preferences"]),
);

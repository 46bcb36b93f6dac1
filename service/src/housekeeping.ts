import type { Db } from "./db/open.js";
import { sweepLimits } from "./auth/rateLimit.js";

const DAY = 24 * 60 * 60 * 1000;

/** Drops sign-in records that can never be used again; a day's grace keeps them for inspection. */
export async function sweepExpired(db: Db, now: number): Promise<{ sessions: number; handoffs: number }> {
  const cutoff = now - DAY;
  const sessions = await db
    .deleteFrom("sessions")
    .where((eb) => eb.or([eb("expires_at", "<", cutoff), eb("revoked_at", "<", cutoff)]))
    .executeTakeFirst();
  const handoffs = await db.deleteFrom("desktop_oauth").where("expires_at", "<", cutoff).executeTakeFirst();
  // The longest limit window is an hour; a day's grace costs nothing.
  await sweepLimits(db, cutoff);
  return { sessions: Number(sessions.numDeletedRows), handoffs: Number(handoffs.numDeletedRows) };
}

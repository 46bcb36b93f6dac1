import type { Db } from "../db/open.js";
import { newId } from "./tokens.js";

/**
 * Sliding-window counter of attempts per key, kept in the database so that every instance of
 * the service counts against the same limits: a caller spreading attempts over several
 * instances must not get a fresh allowance from each. A success clears the account's key.
 */
export class FailureLimiter {
  /** `scope` keeps the keys of different limits apart in the shared table. */
  constructor(
    private db: Db,
    private scope: string,
    private windowMs: number,
    private now: () => number,
  ) {}

  private key(k: string): string {
    return `${this.scope}:${k}`;
  }

  async count(key: string): Promise<number> {
    return hitsSince(this.db, this.key(key), this.now() - this.windowMs);
  }

  /**
   * Counts one attempt against every key, unless any of them is already at its limit. Checking
   * and counting happen together, before the attempt is evaluated: attempts that arrive while
   * earlier ones are still being checked, on this instance or another, see those as counted.
   */
  async admit(limits: ReadonlyArray<readonly [key: string, max: number]>): Promise<boolean> {
    const now = this.now();
    const cutoff = now - this.windowMs;
    // Sorted, so two attempts that share keys take their locks in the same order.
    const keys = limits.map(([k, max]) => [this.key(k), max] as const).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    return this.db.transaction().execute(async (trx) => {
      for (const [key] of keys) {
        // The upsert is the lock: it holds the key's row until commit (PostgreSQL), and as a
        // write it takes SQLite's single write lock at once rather than after the count.
        await trx
          .insertInto("limit_keys")
          .values({ key, touched_at: now })
          .onConflict((oc) => oc.column("key").doUpdateSet({ touched_at: now }))
          .execute();
      }
      for (const [key, max] of keys) {
        if ((await hitsSince(trx, key, cutoff)) >= max) return false;
      }
      await trx
        .insertInto("limit_hits")
        .values(keys.map(([key]) => ({ id: newId("hit"), key, at: now })))
        .execute();
      return true;
    });
  }

  /** Takes back one counted attempt (one that turned out not to be a failure). */
  async forgetOne(key: string): Promise<void> {
    const scoped = this.key(key);
    const now = this.now();
    await this.db.transaction().execute(async (trx) => {
      // Under the key's lock, as in `admit`: two successes finishing together each take back
      // their own attempt, where unlocked they could pick the same one and leave the other
      // counted, until enough sign-ins from one address locked it out.
      await trx
        .insertInto("limit_keys")
        .values({ key: scoped, touched_at: now })
        .onConflict((oc) => oc.column("key").doUpdateSet({ touched_at: now }))
        .execute();
      const newest = await trx.selectFrom("limit_hits").select("id").where("key", "=", scoped).orderBy("at", "desc").limit(1).executeTakeFirst();
      if (newest) await trx.deleteFrom("limit_hits").where("id", "=", newest.id).execute();
    });
  }

  async clear(key: string): Promise<void> {
    await this.db.deleteFrom("limit_hits").where("key", "=", this.key(key)).execute();
  }
}

async function hitsSince(db: Db, scopedKey: string, cutoff: number): Promise<number> {
  const row = await db
    .selectFrom("limit_hits")
    .select((eb) => eb.fn.countAll<number>().as("n"))
    .where("key", "=", scopedKey)
    .where("at", ">", cutoff)
    .executeTakeFirstOrThrow();
  return Number(row.n);
}

/** Drops counted attempts older than every window, and keys nobody has touched since. */
export async function sweepLimits(db: Db, olderThan: number): Promise<number> {
  const hits = await db.deleteFrom("limit_hits").where("at", "<", olderThan).executeTakeFirst();
  await db.deleteFrom("limit_keys").where("touched_at", "<", olderThan).execute();
  return Number(hits.numDeletedRows);
}

// Saves that arrive together share one transaction on SQLite. Each commit there writes the pages
// it touched to the log and hands the one connection on to the next writer; with fifty accounts
// saving at once most of a save's database time went to that. Saves gathered in one turn of the
// event loop run one after another inside one transaction, each within its own savepoint: a save
// that is refused (a song in the bin, a failed check) is rolled back alone and the others stand.
// No caller hears back before the commit holding its save has landed, and when that commit fails
// every save of the group fails with it, so nothing is answered that is not stored.
//
// PostgreSQL keeps one transaction per save: its connections run saves side by side, and one
// transaction holding the account locks of many writers would let two instances deadlock.
import { CompiledQuery, type Transaction } from "kysely";
import type { Database } from "./schema.js";
import { DirectSqliteAdapter } from "./directSqlite.js";
import type { Db, Dialect } from "./open.js";

type Work<T> = (trx: Transaction<Database>) => Promise<T>;

interface Pending {
  work: Work<unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

/** Enough to use the gathering; a longer group would only make its first caller wait longer. */
export const MAX_GROUP = 64;

const savepoint = Array.from({ length: MAX_GROUP }, (_, i) => ({
  open: CompiledQuery.raw(`savepoint save_${i}`),
  release: CompiledQuery.raw(`release savepoint save_${i}`),
  undo: CompiledQuery.raw(`rollback to savepoint save_${i}`),
}));

export class GroupCommit {
  private readonly queue: Pending[] = [];
  private running = false;
  private scheduled = false;
  /** Groups committed and the saves they held, for tests and the load check. */
  readonly stats = { groups: 0, saves: 0 };

  constructor(private readonly db: Db) {}

  run<T>(work: Work<T>): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      this.queue.push({ work: work as Work<unknown>, resolve: resolve as (v: unknown) => void, reject });
      this.schedule();
    });
  }

  private schedule(): void {
    if (this.running || this.scheduled || !this.queue.length) return;
    this.scheduled = true;
    // One turn later, so the saves whose requests were read in the same turn join the group.
    setImmediate(() => {
      this.scheduled = false;
      void this.flush();
    });
  }

  private async flush(): Promise<void> {
    this.running = true;
    const group = this.queue.splice(0, MAX_GROUP);
    const outcomes: Array<{ ok: true; value: unknown } | { ok: false; error: unknown }> = [];
    try {
      await this.db.transaction().execute(async (trx) => {
        const adapter = trx.getExecutor().adapter;
        const exec = adapter instanceof DirectSqliteAdapter ? (q: CompiledQuery) => adapter.run(q.sql, q.parameters) : (q: CompiledQuery) => trx.executeQuery(q);
        for (let i = 0; i < group.length; i++) {
          const sp = savepoint[i]!;
          await exec(sp.open);
          try {
            const value = await group[i]!.work(trx);
            await exec(sp.release);
            outcomes.push({ ok: true, value });
          } catch (error) {
            // If the undo itself fails the transaction is gone, and every save of it fails below.
            await exec(sp.undo);
            await exec(sp.release);
            outcomes.push({ ok: false, error });
          }
        }
      });
      this.stats.groups++;
      this.stats.saves += group.length;
      group.forEach((p, i) => {
        const o = outcomes[i]!;
        if (o.ok) p.resolve(o.value);
        else p.reject(o.error);
      });
    } catch (error) {
      for (const p of group) p.reject(error);
    } finally {
      this.running = false;
      this.schedule();
    }
  }
}

const committers = new WeakMap<Db, GroupCommit>();

/** Runs one save's writes in a transaction: grouped with others on SQLite, alone on PostgreSQL. */
export function saveTransaction<T>(db: Db, dialect: Dialect, work: Work<T>): Promise<T> {
  if (dialect !== "sqlite") return db.transaction().execute(work);
  let committer = committers.get(db);
  if (!committer) committers.set(db, (committer = new GroupCommit(db)));
  return committer.run(work);
}

/** The committer of a SQLite database, once a save has used it. */
export const groupCommitOf = (db: Db): GroupCommit | undefined => committers.get(db);

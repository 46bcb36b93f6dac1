import fs from "node:fs";
import path from "node:path";
import SQLite from "better-sqlite3";
import pg from "pg";
import { Kysely, PostgresDialect, SqliteDialect } from "kysely";
import type { Database } from "./schema.js";
import { migrateToLatest } from "./migrations.js";
import { statementName } from "./compiled.js";
import { DirectSqliteAdapter, type StatementSource } from "./directSqlite.js";

export type Db = Kysely<Database>;
export type Dialect = "sqlite" | "postgres";

// 64-bit integers hold millisecond times and counters, all well inside 2^53.
pg.types.setTypeParser(20, (v) => Number(v));

/**
 * Preparing a statement costs about as much as running it, and the query builder asks for a
 * fresh one on every call; keep the most recently used ones.
 */
function withStatementCache(file: SQLite.Database, size = 500) {
  const cache = new Map<string, SQLite.Statement>();
  return {
    close: () => file.close(),
    prepare(sql: string): SQLite.Statement {
      let stmt = cache.get(sql);
      if (stmt) {
        cache.delete(sql);
      } else {
        stmt = file.prepare(sql);
        if (cache.size >= size) cache.delete(cache.keys().next().value!);
      }
      cache.set(sql, stmt);
      return stmt;
    },
  };
}

/**
 * The pool as the query builder sees it, with the save path's statements sent as named ones:
 * the server then prepares each once per connection instead of parsing and planning it again
 * on every save. Everything else goes as before.
 */
function withNamedStatements(pool: pg.Pool) {
  const clients = new WeakMap<pg.PoolClient, { query: (...a: unknown[]) => unknown; release: (destroy?: boolean) => void }>();
  return {
    async connect() {
      const client = await pool.connect();
      let wrapped = clients.get(client);
      if (!wrapped) {
        wrapped = {
          query: (...a: unknown[]) => {
            const [text, values] = a;
            const name = typeof text === "string" ? statementName(text) : undefined;
            if (name) return client.query({ name, text: text as string, values: values as unknown[] });
            return (client.query as (...x: unknown[]) => unknown)(...a);
          },
          release: (destroy?: boolean) => client.release(destroy),
        };
        clients.set(client, wrapped);
      }
      return wrapped as never;
    },
    end: () => pool.end(),
  };
}

/** SQLite, with an adapter that lets statements of a transaction run on the file directly. */
class DirectSqliteDialect extends SqliteDialect {
  constructor(private readonly file: StatementSource & { close(): void }) {
    super({ database: file as never });
  }

  override createAdapter() {
    return new DirectSqliteAdapter(this.file);
  }
}

export async function openDatabase(opts: { dataDir: string; databaseUrl: string | null; databasePool?: number }): Promise<{ db: Db; dialect: Dialect }> {
  let db: Db;
  let dialect: Dialect;
  if (opts.databaseUrl) {
    dialect = "postgres";
    const pool = new pg.Pool({ connectionString: opts.databaseUrl, max: opts.databasePool ?? 10 });
    // An idle pooled connection that the server ends (a restart, an operator,
    // a dropped database) emits an error; unheard, it would end the process.
    // The pool replaces the connection on the next query.
    pool.on("error", (e) => console.warn(`[db] idle PostgreSQL connection closed: ${e.message}`));
    db = new Kysely<Database>({ dialect: new PostgresDialect({ pool: withNamedStatements(pool) }) });
  } else {
    dialect = "sqlite";
    fs.mkdirSync(opts.dataDir, { recursive: true, mode: 0o700 });
    const file = new SQLite(path.join(opts.dataDir, "service.sqlite"));
    file.pragma("journal_mode = WAL");
    file.pragma("foreign_keys = ON");
    // With WAL this keeps the database consistent across crashes; only the last commits before a power cut can be lost.
    file.pragma("synchronous = NORMAL");
    file.pragma("busy_timeout = 5000");
    db = new Kysely<Database>({ dialect: new DirectSqliteDialect(withStatementCache(file)) });
  }
  try {
    await migrateToLatest(db);
  } catch (e) {
    await db.destroy();
    throw e;
  }
  return { db, dialect };
}

// Statements run inside a SQLite transaction go straight to the database file. The transaction
// already holds SQLite's one connection, so nothing can come between, and the query builder's
// path for each statement (connection hand-over, result plug-ins, several promise hops) cost more
// CPU than SQLite spent running the statement. Outside a transaction statements take the
// builder's path, which waits for the connection.
import { SqliteAdapter, type QueryResult } from "kysely";
import type SQLite from "better-sqlite3";

export interface StatementSource {
  prepare(sql: string): SQLite.Statement;
}

export class DirectSqliteAdapter extends SqliteAdapter {
  constructor(private readonly file: StatementSource) {
    super();
  }

  /** What the builder's SQLite driver answers for the statement, without going through it. */
  run<R>(sql: string, parameters: readonly unknown[]): QueryResult<R> {
    const stmt = this.file.prepare(sql);
    if (stmt.reader) return { rows: stmt.all(parameters) as R[] };
    const { changes, lastInsertRowid } = stmt.run(parameters);
    return { numAffectedRows: BigInt(changes), insertId: BigInt(lastInsertRowid), rows: [] };
  }
}

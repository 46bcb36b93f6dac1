// Queries on the save path, built and compiled once per database kind and shape. Building a
// query and compiling it to SQL costs the query builder about as much CPU as SQLite spends
// running it; a save runs half a dozen of them, so those few are kept as SQL text with the
// places of their arguments, and only the arguments change from one run to the next.
import { createQueryId, type CompiledQuery, type Compilable, type Kysely, type QueryResult } from "kysely";
import type { Database } from "./schema.js";
import { DirectSqliteAdapter } from "./directSqlite.js";

type Executor = Kysely<Database>;
/** A value, a list of values, or a record of values (for `set` and `values`). */
type Arg = string | number | boolean | null | readonly unknown[] | Record<string, unknown>;

interface Template {
  sql: string;
  query: CompiledQuery["query"];
  /** per parameter: which argument (and which member of it) it takes, or null for a constant */
  from: Array<[number, string | null] | null>;
  constants: readonly unknown[];
}

const MARK = "\u0000compiled-argument:";
const PLACE = /^\u0000compiled-argument:(\d+)(?:\.(.+))?\u0000$/;
const placeholder = (i: number, member?: string | number) => `${MARK}${i}${member === undefined ? "" : `.${member}`}\u0000`;

/**
 * Names for the SQL texts of compiled queries. PostgreSQL parses and plans an unnamed statement
 * again on every run; a named one is prepared once per connection (see `db/open.ts`).
 */
const statementNames = new Map<string, string>();
export const statementName = (sql: string): string | undefined => statementNames.get(sql);

const isRecord = (a: Arg): a is Record<string, unknown> => typeof a === "object" && a !== null && !Array.isArray(a);

/** Lists differ in length and records in their members; each combination is its own query. */
function shapeOf(args: readonly Arg[]): string {
  return args
    .map((a) => (Array.isArray(a) ? `[${a.length}]` : isRecord(a) ? `{${Object.keys(a).filter((k) => a[k] !== undefined).join(",")}}` : "."))
    .join(" ");
}

/**
 * `build` receives stand-ins for its arguments and must hand each of them (each member of a
 * list or record) to the query as a value, exactly once; apart from that, what it builds may not
 * depend on them. A record's members that are undefined are left out, as the builder would.
 */
export function compiledQuery<A extends Arg[], R>(
  build: (db: Executor, ...args: A) => Compilable<R>,
): (db: Executor, ...args: A) => Promise<QueryResult<R>> {
  const templates = new Map<unknown, Map<string, Template>>();
  const template = (db: Executor, args: A): Template => {
    const kind = db.getExecutor().adapter.constructor;
    let byShape = templates.get(kind);
    if (!byShape) templates.set(kind, (byShape = new Map()));
    const shape = shapeOf(args);
    let t = byShape.get(shape);
    if (t) return t;
    let expected = 0;
    const stand = args.map((a, i) => {
      if (Array.isArray(a)) return a.map((_, j) => (expected++, placeholder(i, j)));
      if (isRecord(a)) {
        return Object.fromEntries(Object.keys(a).filter((k) => a[k] !== undefined).map((k) => (expected++, [k, placeholder(i, k)])));
      }
      expected++;
      return placeholder(i);
    }) as A;
    const compiled = build(db, ...stand).compile();
    const from = compiled.parameters.map((p): [number, string | null] | null => {
      const m = typeof p === "string" ? PLACE.exec(p) : null;
      return m ? [Number(m[1]), m[2] ?? null] : null;
    });
    if (from.filter(Boolean).length !== expected || compiled.sql.includes(MARK)) {
      throw new Error("compiledQuery: every argument must reach the query once, as a value");
    }
    t = { sql: compiled.sql, query: compiled.query, from, constants: compiled.parameters };
    byShape.set(shape, t);
    if (!statementNames.has(t.sql)) statementNames.set(t.sql, `songloft_q${statementNames.size + 1}`);
    return t;
  };
  return async (db, ...args) => {
    const t = template(db, args);
    const parameters = t.from.map((f, i) => {
      if (!f) return t.constants[i];
      const a = args[f[0]];
      return f[1] === null ? a : (a as Record<string, unknown>)[f[1]];
    });
    if (db.isTransaction) {
      const adapter = db.getExecutor().adapter;
      if (adapter instanceof DirectSqliteAdapter) {
        try {
          return Promise.resolve(adapter.run<R>(t.sql, parameters));
        } catch (e) {
          return Promise.reject(e);
        }
      }
    }
    const compiled: CompiledQuery<R> = { sql: t.sql, query: t.query, parameters, queryId: createQueryId() };
    return db.executeQuery<R>(compiled);
  };
}

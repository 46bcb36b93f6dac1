// A song update on PostgreSQL in two statements instead of a transaction of six. Each statement
// costs the service and the database about as much CPU as the save's own work, and a save is
// mostly statements: under fifty writers the transaction held the service near one core.
//
// The first statement reads, without locks, everything the update decides on: the song, its
// project links, the session, the account's preferences and the newest version. The decision
// is made here by the same rules as the transaction's. The second statement applies it only if
// what it was decided on still holds once the rows are locked: the account row is numbered only
// while the session is live and the preferences unchanged, and the song is written only while
// its `updated_at` is the one read (every write to a song moves it) and it is not in the bin.
// If anything moved, nothing was written (at most a change number was skipped, which the change
// feed tolerates) and the caller runs the full transaction, which decides afresh under the
// account's lock. Conflicts, pruning and anything unusual always go that way.
import { sql, type Compilable, type Kysely } from "kysely";
import type { Database } from "../db/schema.js";
import { compiledQuery } from "../db/compiled.js";
import { isUniqueViolation } from "../errors.js";
import { newId } from "../auth/tokens.js";
import { policyFrom, type VersionPrefs } from "./prefs.js";
import { nextUpdatedAt, projectLinksOf, savedColumns, songDto, type ProjectLink, type SongDto, type SongRow } from "./songs.js";
import { lineChanges, versionOnSave } from "./versions.js";

type Db = Kysely<Database>;
const raw = <R>(db: Db, q: { compile(db: Db): ReturnType<Compilable<R>["compile"]> }): Compilable<R> => ({ compile: () => q.compile(db) });

type ReadRow = SongRow & {
  links: ProjectLink[];
  account_preferences: string | null;
  live: boolean;
  newest_number: number | null;
  newest_lyrics: string | null;
  newest_created_at: number | null;
  version_total: number;
};

const readForUpdate = compiledQuery((db, id: string, userId: string, linkUser: string, tokenHash: string, sessionUser: string, now: number) =>
  raw<ReadRow>(
    db,
    sql<ReadRow>`select s.*, ${projectLinksOf(linkUser)} as links,
        u.preferences as account_preferences,
        exists (select 1 from "sessions" x where x.token_hash = ${tokenHash} and x.user_id = ${sessionUser}
          and x.revoked_at is null and x.expires_at > ${now}) as live,
        v.version_number as newest_number, v.lyrics as newest_lyrics, v.created_at as newest_created_at,
        (select count(*) from "song_versions" c where c.song_id = s.id) as version_total
      from "songs" s
      join "users" u on u.id = s.user_id
      left join lateral (select version_number, lyrics, created_at from "song_versions"
        where song_id = s.id order by version_number desc limit 1) v on true
      where s.id = ${id} and s.user_id = ${userId}`,
  ),
);

const writeUpdate = compiledQuery(
  (
    db,
    w: { userId: string; preferences: string | null; tokenHash: string; sessionUser: string; now: number },
    song: Pick<SongRow, "title" | "lyrics" | "bpm" | "key" | "genre" | "description" | "tags" | "metronome_settings" | "updated_at"> & { id: string; user_id: string; read_updated_at: number },
    append: boolean,
    v: { id: string; song_id: string; user_id: string; version_number: number; title: string; lyrics: string; created_at: number; added_lines: number; removed_lines: number },
  ) =>
    raw<{ change_seq: number }>(
      db,
      sql<{ change_seq: number }>`with acct as (
          update "users" set change_seq = change_seq + 1
          where id = ${w.userId} and preferences is not distinct from ${w.preferences}
            and exists (select 1 from "sessions" x where x.token_hash = ${w.tokenHash} and x.user_id = ${w.sessionUser}
              and x.revoked_at is null and x.expires_at > ${w.now})
          returning change_seq
        ), written as (
          update "songs" set title = ${song.title}, lyrics = ${song.lyrics}, bpm = ${song.bpm}, "key" = ${song.key},
            genre = ${song.genre}, description = ${song.description}, tags = ${song.tags},
            metronome_settings = ${song.metronome_settings}, updated_at = ${song.updated_at},
            change_seq = (select change_seq from acct)
          where id = ${song.id} and user_id = ${song.user_id} and updated_at = ${song.read_updated_at}
            and deleted_at is null and exists (select 1 from acct)
          returning change_seq
        ), version as (
          insert into "song_versions" (id, song_id, user_id, version_number, title, lyrics, created_at, added_lines, removed_lines)
          select ${v.id}::text, ${v.song_id}::text, ${v.user_id}::text, ${v.version_number}::integer, ${v.title}::text,
            ${v.lyrics}::text, ${v.created_at}::bigint, ${v.added_lines}::integer, ${v.removed_lines}::integer
          where ${append}::boolean and exists (select 1 from written)
        )
        select change_seq from written`,
    ),
);

/**
 * The update settled in two statements, or null when it needs the full transaction: the song
 * missing, binned or changed since `baseUpdatedAt`, the session ended, a version to prune, or
 * anything moved between the two statements. Null means nothing was written.
 */
export async function quickUpdate(
  db: Db,
  a: {
    userId: string;
    tokenHash: string;
    now: number;
    id: string;
    baseUpdatedAt: number | null | undefined;
    versionPreferences: VersionPrefs | null;
    merge: (row: SongRow) => SongRow;
  },
): Promise<SongDto | null> {
  const found = (await readForUpdate(db, a.id, a.userId, a.userId, a.tokenHash, a.userId, a.now)).rows[0];
  if (!found || !found.live || found.deleted_at !== null) return null;
  const { links, account_preferences, live: _live, newest_number, newest_lyrics, newest_created_at, version_total, ...row } = found;
  if (a.baseUpdatedAt !== null && a.baseUpdatedAt !== undefined && row.updated_at > a.baseUpdatedAt) return null;
  const prefs = a.versionPreferences ?? policyFrom(account_preferences).versions;
  const next = a.merge(row);
  const newest =
    newest_number === null
      ? undefined
      : { lyrics: newest_lyrics!, created_at: Number(newest_created_at), version_number: newest_number, total: Number(version_total) };
  const { append, prune } = versionOnSave(newest, next.lyrics, prefs, a.now);
  if (prune) return null;
  const stored: SongRow = { ...next, updated_at: nextUpdatedAt(row.updated_at, a.now) };
  const changes = lineChanges(newest?.lyrics ?? "", stored.lyrics);
  let written: { change_seq: number } | undefined;
  try {
    written = (
      await writeUpdate(
        db,
        { userId: a.userId, preferences: account_preferences, tokenHash: a.tokenHash, sessionUser: a.userId, now: a.now },
        { id: row.id, user_id: a.userId, read_updated_at: row.updated_at, ...savedColumns(stored) },
        append,
        {
          id: newId("ver"),
          song_id: row.id,
          user_id: a.userId,
          version_number: (newest?.version_number ?? 0) + 1,
          title: stored.title,
          lyrics: stored.lyrics,
          created_at: a.now,
          added_lines: changes.addedLines,
          removed_lines: changes.removedLines,
        },
      )
    ).rows[0];
  } catch (e) {
    // Another writer took the version number: the whole statement was undone.
    if (isUniqueViolation(e)) return null;
    throw e;
  }
  if (!written) return null;
  return songDto({ ...stored, change_seq: Number(written.change_seq) }, links);
}

type NewSong = Omit<SongRow, "change_seq" | "deleted_at">;

const writeCreate = compiledQuery(
  (
    db,
    w: { userId: string; tokenHash: string; sessionUser: string; now: number },
    song: NewSong,
    tomb: { user_id: string; song_id: string },
    v: { id: string; song_id: string; user_id: string; title: string; lyrics: string; created_at: number; added_lines: number },
  ) =>
    raw<{ change_seq: number }>(
      db,
      sql<{ change_seq: number }>`with acct as (
          update "users" set change_seq = change_seq + 1
          where id = ${w.userId}
            and exists (select 1 from "sessions" x where x.token_hash = ${w.tokenHash} and x.user_id = ${w.sessionUser}
              and x.revoked_at is null and x.expires_at > ${w.now})
          returning change_seq
        ), created as (
          insert into "songs" (id, user_id, title, lyrics, bpm, "key", genre, description, tags, metronome_settings,
            created_at, updated_at, deleted_at, change_seq)
          select ${song.id}::text, ${song.user_id}::text, ${song.title}::text, ${song.lyrics}::text, ${song.bpm}::double precision,
            ${song.key}::text, ${song.genre}::text, ${song.description}::text, ${song.tags}::text, ${song.metronome_settings}::text,
            ${song.created_at}::bigint, ${song.updated_at}::bigint, null, change_seq
          from acct
          on conflict (id) do nothing
          returning change_seq
        ), untombed as (
          delete from "song_tombstones" where user_id = ${tomb.user_id} and song_id = ${tomb.song_id} and exists (select 1 from created)
        ), version as (
          insert into "song_versions" (id, song_id, user_id, version_number, title, lyrics, created_at, added_lines, removed_lines)
          select ${v.id}::text, ${v.song_id}::text, ${v.user_id}::text, 1, ${v.title}::text, ${v.lyrics}::text,
            ${v.created_at}::bigint, ${v.added_lines}::integer, 0
          from created
        )
        select change_seq from created`,
    ),
);

/**
 * A new song outside any project, created in one statement; null when that cannot settle it
 * (the id is taken — a repeated create or another account's song — or the session ended), in
 * which case nothing was written but perhaps a skipped change number, and the caller runs the
 * full transaction.
 */
export async function quickCreate(db: Db, a: { userId: string; tokenHash: string; now: number; song: NewSong }): Promise<SongDto | null> {
  const { song } = a;
  const written = (
    await writeCreate(
      db,
      { userId: a.userId, tokenHash: a.tokenHash, sessionUser: a.userId, now: a.now },
      song,
      { user_id: a.userId, song_id: song.id },
      { id: newId("ver"), song_id: song.id, user_id: a.userId, title: song.title, lyrics: song.lyrics, created_at: a.now, added_lines: lineChanges("", song.lyrics).addedLines },
    )
  ).rows[0];
  if (!written) return null;
  return songDto({ ...song, deleted_at: null, change_seq: Number(written.change_seq) }, []);
}

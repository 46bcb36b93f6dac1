import { sql, type Selectable } from "kysely";
import type { Dialect } from "../db/open.js";
import type { SongsTable } from "../db/schema.js";
import { nextChangeSeq, type Executor } from "./prefs.js";
import { compiledQuery } from "../db/compiled.js";

export type SongRow = Selectable<SongsTable>;

export interface ProjectLink {
  projectId: string;
  pinnedVersionId: string | null;
}

export function parseJson<T>(text: string | null, fallback: T): T {
  if (text === null) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export function songDto(row: SongRow, links: ProjectLink[] = []) {
  return {
    id: row.id,
    title: row.title,
    lyrics: row.lyrics,
    bpm: row.bpm,
    key: row.key,
    genre: row.genre,
    description: row.description,
    tags: parseJson<string[]>(row.tags, []),
    metronomeSettings: parseJson<Record<string, unknown> | null>(row.metronome_settings, null),
    createdAt: new Date(row.created_at),
    updatedAt: new Date(row.updated_at),
    deletedAt: row.deleted_at === null ? null : new Date(row.deleted_at),
    projectIds: links.map((l) => l.projectId),
    projectLinks: links,
  };
}

export type SongDto = ReturnType<typeof songDto>;

/** Memberships in the account's live projects, by song id, in project creation order. */
export async function projectLinksFor(db: Executor, userId: string, songIds: string[]): Promise<Map<string, ProjectLink[]>> {
  const out = new Map<string, ProjectLink[]>();
  if (!songIds.length) return out;
  const { rows } = await linksQuery(db, userId, songIds);
  for (const r of rows) {
    const list = out.get(r.song_id) ?? [];
    list.push({ projectId: r.project_id, pinnedVersionId: r.pinned_version_id });
    out.set(r.song_id, list);
  }
  return out;
}

const linksQuery = compiledQuery((db, userId: string, songIds: string[]) =>
  db
    .selectFrom("project_songs as ps")
    .innerJoin("projects as p", "p.id", "ps.project_id")
    .select(["ps.song_id", "ps.project_id", "ps.pinned_version_id"])
    .where("ps.user_id", "=", userId)
    .where("p.deleted_at", "is", null)
    .where("ps.song_id", "in", songIds)
    .orderBy("p.created_at")
    .orderBy("p.id"),
);

export async function songDtos(db: Executor, userId: string, rows: SongRow[]): Promise<SongDto[]> {
  const links = await projectLinksFor(db, userId, rows.map((r) => r.id));
  return rows.map((r) => songDto(r, links.get(r.id) ?? []));
}

const ownSongQuery = compiledQuery((db, userId: string, id: string) =>
  db.selectFrom("songs").selectAll().where("id", "=", id).where("user_id", "=", userId),
);

export async function ownSong(db: Executor, userId: string, id: string): Promise<SongRow | undefined> {
  return (await ownSongQuery(db, userId, id)).rows[0];
}

/** The project memberships of the song aliased `s`, as one JSON list (PostgreSQL). */
export const projectLinksOf = (linkUser: string) =>
  sql<ProjectLink[]>`(select coalesce(json_agg(json_build_object('projectId', ps.project_id, 'pinnedVersionId', ps.pinned_version_id) order by p.created_at, p.id), '[]'::json)
    from "project_songs" ps join "projects" p on p.id = ps.project_id
    where ps.song_id = s.id and ps.user_id = ${linkUser} and p.deleted_at is null)`;

/** The song with its project memberships as one JSON list, in one statement on PostgreSQL. */
const ownSongWithLinks = compiledQuery((db, userId: string, id: string, linkUser: string) =>
  db
    .selectFrom("songs as s")
    .selectAll("s")
    .select(projectLinksOf(linkUser).as("links"))
    .where("s.id", "=", id)
    .where("s.user_id", "=", userId),
);

/**
 * The caller's song and its project memberships, read where a save starts. A save does not
 * change memberships, so they are what the answer shows; on PostgreSQL, where each statement is
 * a round trip holding the account's lock, they come with the song.
 */
export async function ownSongForSave(
  db: Executor,
  dialect: Dialect,
  userId: string,
  id: string,
): Promise<{ row: SongRow; links: ProjectLink[] } | undefined> {
  if (dialect === "postgres") {
    const found = (await ownSongWithLinks(db, userId, id, userId)).rows[0];
    if (!found) return undefined;
    const { links, ...row } = found;
    return { row, links };
  }
  const row = await ownSong(db, userId, id);
  if (!row) return undefined;
  return { row, links: (await projectLinksFor(db, userId, [id])).get(id) ?? [] };
}

/** The columns a save of the song writes: its content and its time. */
export function savedColumns(row: SongRow) {
  const { title, lyrics, bpm, key, genre, description, tags, metronome_settings, updated_at } = row;
  return { title, lyrics, bpm, key, genre, description, tags, metronome_settings, updated_at };
}

/** Strictly increasing per song, so every stored state has its own `updatedAt` for conflict checks. */
export function nextUpdatedAt(previous: number, now: number): number {
  return Math.max(now, previous + 1);
}

/**
 * Removes a song for good. Its certificates stay (they prove what they proved); a tombstone
 * tells other devices through the change feed.
 */
export async function purgeSong(trx: Executor, userId: string, songId: string, now: number): Promise<void> {
  const seq = await nextChangeSeq(trx, userId);
  await trx.deleteFrom("songs").where("id", "=", songId).where("user_id", "=", userId).execute();
  await trx.deleteFrom("song_tombstones").where("user_id", "=", userId).where("song_id", "=", songId).execute();
  await trx.insertInto("song_tombstones").values({ user_id: userId, song_id: songId, change_seq: seq, deleted_at: now }).execute();
}

const CURSOR_PREFIX = "c1.";

export function encodeCursor(seq: number): string {
  return CURSOR_PREFIX + Buffer.from(String(seq), "utf8").toString("base64url");
}

export function decodeCursor(cursor: string): number | null {
  if (!cursor.startsWith(CURSOR_PREFIX)) return null;
  const text = Buffer.from(cursor.slice(CURSOR_PREFIX.length), "base64url").toString("utf8");
  if (!/^\d{1,15}$/.test(text)) return null;
  return Number(text);
}

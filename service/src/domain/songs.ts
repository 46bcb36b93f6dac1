import type { Selectable } from "kysely";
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

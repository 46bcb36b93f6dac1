import type { Insertable, Updateable } from "kysely";
import type { Executor, VersionPrefs } from "./prefs.js";
import type { SongsTable, SongVersionsTable } from "../db/schema.js";
import type { Dialect } from "../db/open.js";
import { newId } from "../auth/tokens.js";
import { compiledQuery } from "../db/compiled.js";

/** Characters that differ once the common head and tail are set aside; linear, so fine for long lyrics. */
export function charDifference(a: string, b: string): number {
  let start = 0;
  const min = Math.min(a.length, b.length);
  while (start < min && a.charCodeAt(start) === b.charCodeAt(start)) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a.charCodeAt(endA - 1) === b.charCodeAt(endB - 1)) {
    endA--;
    endB--;
  }
  return Math.max(endA - start, endB - start);
}

const splitLines = (s: string) => (s === "" ? [] : s.split("\n"));

/** Lines added and removed, counted as multisets so moved lines are not double-counted. */
export function lineChanges(previous: string, next: string): { addedLines: number; removedLines: number } {
  const counts = new Map<string, number>();
  for (const l of splitLines(previous)) counts.set(l, (counts.get(l) ?? 0) + 1);
  let added = 0;
  for (const l of splitLines(next)) {
    const c = counts.get(l) ?? 0;
    if (c > 0) counts.set(l, c - 1);
    else added++;
  }
  let removed = 0;
  for (const c of counts.values()) removed += c;
  return { addedLines: added, removedLines: removed };
}

export async function latestVersion(db: Executor, songId: string) {
  return db
    .selectFrom("song_versions")
    .selectAll()
    .where("song_id", "=", songId)
    .orderBy("version_number", "desc")
    .limit(1)
    .executeTakeFirst();
}

type VersionRow = NonNullable<Awaited<ReturnType<typeof latestVersion>>>;

/** `known` carries the newest version when the caller has just read it, saving a second look. */
export async function appendVersion(
  db: Executor,
  song: { id: string; user_id: string; title: string; lyrics: string },
  now: number,
  known?: { latest: VersionRow | undefined },
): Promise<string> {
  const latest = known ? known.latest : await latestVersion(db, song.id);
  const changes = lineChanges(latest?.lyrics ?? "", song.lyrics);
  const id = newId("ver");
  await insertVersion(db, {
    id,
    song_id: song.id,
    user_id: song.user_id,
    version_number: (latest?.version_number ?? 0) + 1,
    title: song.title,
    lyrics: song.lyrics,
    created_at: now,
    added_lines: changes.addedLines,
    removed_lines: changes.removedLines,
  });
  return id;
}

const insertVersion = compiledQuery((db, v: Insertable<SongVersionsTable>) => db.insertInto("song_versions").values(v));

/** The newest version and how many there are, in one look. */
const newestWithCount = compiledQuery((db, songId: string, sameSongId: string) =>
  db
    .selectFrom("song_versions as v")
    .selectAll("v")
    .select((eb) => eb.selectFrom("song_versions as c").select((c) => c.fn.countAll<number>().as("n")).where("c.song_id", "=", sameSongId).as("total"))
    .where("v.song_id", "=", songId)
    .orderBy("v.version_number", "desc")
    .limit(1),
);

export type NewestVersion = NonNullable<Awaited<ReturnType<typeof newestWithCount>>["rows"][number]>;

/**
 * The song's row written and its newest version read, in one statement on PostgreSQL, where
 * every statement of a save is a round trip holding the account's lock; the version is not
 * touched by the write, so reading it in the same statement sees what a second one would.
 */
const writeThenNewest = compiledQuery((db, cols: Updateable<SongsTable>, id: string, songId: string, sameSongId: string) =>
  db
    .with("written", (w) => w.updateTable("songs").set(cols).where("id", "=", id).returning("id"))
    .selectFrom("song_versions as v")
    .selectAll("v")
    .select((eb) => eb.selectFrom("song_versions as c").select((c) => c.fn.countAll<number>().as("n")).where("c.song_id", "=", sameSongId).as("total"))
    .where("v.song_id", "=", songId)
    .orderBy("v.version_number", "desc")
    .limit(1),
);

const writeSong = compiledQuery((db, cols: Updateable<SongsTable>, id: string) => db.updateTable("songs").set(cols).where("id", "=", id));

/** Writes the song's columns and answers its newest version with the count, for `recordVersionOnSave`. */
export async function writeSongReadNewest(
  db: Executor,
  dialect: Dialect,
  cols: Updateable<SongsTable>,
  id: string,
): Promise<{ newest: NewestVersion | undefined }> {
  if (dialect === "postgres") return { newest: (await writeThenNewest(db, cols, id, id, id)).rows[0] };
  await writeSong(db, cols, id);
  return { newest: (await newestWithCount(db, id, id)).rows[0] };
}

/**
 * A save records a version when the lyrics differ from the newest version and either
 * gate passes: enough characters changed, or enough time went by. A gate set to 0 always passes.
 * `prune`: the new version takes the song past its limit. Versions that pruning skips (pinned,
 * timestamped) only lower the count it compares, so this may ask for a prune that removes nothing.
 */
export function versionOnSave(
  newest: Pick<NewestVersion, "lyrics" | "created_at" | "total"> | undefined,
  lyrics: string,
  prefs: VersionPrefs,
  now: number,
): { append: boolean; prune: boolean } {
  const total = newest ? Number(newest.total) : 0;
  if (newest) {
    if (newest.lyrics === lyrics) return { append: false, prune: false };
    const charGate = prefs.minCharDiffForVersion === 0 || charDifference(newest.lyrics, lyrics) >= prefs.minCharDiffForVersion;
    const timeGate = prefs.minSecondsBetweenVersions === 0 || now - newest.created_at >= prefs.minSecondsBetweenVersions * 1000;
    if (!charGate && !timeGate) return { append: false, prune: false };
  }
  return { append: true, prune: prefs.autoPrune && prefs.maxVersionsPerSong > 0 && total + 1 > prefs.maxVersionsPerSong };
}

export async function recordVersionOnSave(
  db: Executor,
  song: { id: string; user_id: string; title: string; lyrics: string },
  prefs: VersionPrefs,
  now: number,
  known?: { newest: NewestVersion | undefined },
): Promise<boolean> {
  // The newest version and how many there are, in one look: most saves need no pruning, and
  // the count shows that without reading every version.
  const found = known ? known.newest : (await newestWithCount(db, song.id, song.id)).rows[0];
  const { append, prune } = versionOnSave(found, song.lyrics, prefs, now);
  if (!append) return false;
  let latest: VersionRow | undefined;
  if (found) {
    const { total: _count, ...row } = found;
    latest = row;
  }
  await appendVersion(db, song, now, { latest });
  if (prune) await pruneVersions(db, song.id, prefs.maxVersionsPerSong);
  return true;
}

/** Adds a version unless the newest already holds these lyrics; used where both sides of a conflict must survive. */
export async function ensureVersion(
  db: Executor,
  song: { id: string; user_id: string; title: string; lyrics: string },
  now: number,
): Promise<void> {
  const latest = await latestVersion(db, song.id);
  if (latest && latest.lyrics === song.lyrics) return;
  await appendVersion(db, song, now);
}

/**
 * Removes the oldest versions beyond the limit. Pinned and timestamped versions are
 * neither removed nor counted, and the newest version always stays: it is the song's present.
 */
export async function pruneVersions(db: Executor, songId: string, max: number): Promise<number> {
  if (max <= 0) return 0;
  const rows = await db
    .selectFrom("song_versions as v")
    .leftJoin("timestamps as t", "t.song_version_id", "v.id")
    .select(["v.id", "v.version_number", "t.id as timestampId"])
    .where("v.song_id", "=", songId)
    .orderBy("v.version_number", "asc")
    .execute();
  const pinned = new Set(
    (
      await db
        .selectFrom("project_songs")
        .select("pinned_version_id")
        .where("song_id", "=", songId)
        .where("pinned_version_id", "is not", null)
        .execute()
    ).map((r) => r.pinned_version_id),
  );
  const newestNumber = rows.length ? rows[rows.length - 1]!.version_number : -1;
  const counted = rows.filter((r) => !r.timestampId && !pinned.has(r.id));
  const excess = counted.length - max;
  if (excess <= 0) return 0;
  const doomed = counted.filter((r) => r.version_number !== newestNumber).slice(0, excess).map((r) => r.id);
  if (!doomed.length) return 0;
  await db.deleteFrom("song_versions").where("id", "in", doomed).execute();
  return doomed.length;
}

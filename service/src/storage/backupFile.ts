/**
 * The file a backup writes: one song as a song file, the same format the app's "Export" writes
 * and its import reads, so restoring a backup is an ordinary import. The service keeps no voice
 * notes, so `recordings` is always empty.
 */

export const BACKUP_EXTENSION = ".spro";

export interface BackupSong {
  id: string;
  title: string;
  lyrics: string;
  bpm: number | null;
  key: string | null;
  genre: string | null;
  metronomeSettings: Record<string, unknown> | null;
}

export function backupFileContent(song: BackupSong, opts: { includeMetadata: boolean; at: Date }): Buffer {
  const body: Record<string, unknown> = { title: song.title, lyrics: song.lyrics };
  if (opts.includeMetadata) {
    if (song.bpm !== null) body.bpm = song.bpm;
    if (song.key) body.key = song.key;
    if (song.genre) body.genre = song.genre;
  }
  if (song.metronomeSettings) body.metronomeSettings = song.metronomeSettings;
  const file = { version: 1, format: "songloft-pro-song", exportedAt: opts.at.toISOString(), song: body, recordings: [] };
  return Buffer.from(JSON.stringify(file, null, 2), "utf8");
}

/**
 * The title as it may appear in a file name on every provider: without the characters that one
 * of them refuses, white space as underscores, and short enough that the id and time still fit
 * under the common 255-byte name limit.
 */
export function titleForFileName(title: string): string {
  const cleaned = title
    .normalize("NFC")
    // Line breaks and tabs separate words like spaces; the other control characters go.
    .replace(/\s+/g, " ")
    .replace(/[<>:"/\\|?*\u0000-\u001f\u007f\[\]]/g, "")
    .trim()
    .replace(/\s+/g, "_")
    .replace(/_+/g, "_")
    .replace(/^[_.-]+|[_.-]+$/g, "");
  const short = Array.from(cleaned).slice(0, 60).join("").replace(/[_.-]+$/g, "");
  return short || "song";
}

/**
 * Ids may hold ":", which OneDrive refuses in names; "~" is outside the id alphabet, so the
 * mapping stays one to one.
 */
export const fileIdOf = (songId: string) => songId.replace(/:/g, "~");

/** 2026-12-16T17-41-31-123Z: sorts as text in time order and is valid in every file system. */
export function stampOf(at: Date): string {
  return at.toISOString().replace(/[:.]/g, "-");
}

const STAMP = String.raw`\d{4}-\d{2}-\d{2}T\d{2}-\d{2}-\d{2}-\d{3}Z`;

/**
 * "{title}_[{id}]_{time}.spro". The id alone names the song (titles change); brackets cannot
 * occur in ids, so the last "[" of a name starts the id and one song's backups never match
 * another's, whatever the titles.
 */
export function backupFileName(song: Pick<BackupSong, "id" | "title">, at: Date): string {
  const suffix = `_[${fileIdOf(song.id)}]_${stampOf(at)}${BACKUP_EXTENSION}`;
  return `${fitBytes(titleForFileName(song.title), MAX_NAME_BYTES - Buffer.byteLength(suffix))}${suffix}`;
}

/** Local file systems and the drives all stop at 255 bytes (or fewer characters) per name. */
const MAX_NAME_BYTES = 255;

/** The title cut, by whole characters, to the bytes left beside the id and time. */
function fitBytes(title: string, budget: number): string {
  const chars = Array.from(title);
  while (chars.length && Buffer.byteLength(chars.join("")) > budget) chars.pop();
  return chars.join("").replace(/[_.-]+$/g, "") || "song";
}

const NAME_RE = new RegExp(String.raw`_\[([^\[\]]+)\]_(${STAMP})\.spro$`);

/** The song id and time stamp of a backup file's name, or null for any other file. */
export function parseBackupFileName(name: string): { fileId: string; stamp: string } | null {
  const m = NAME_RE.exec(name);
  return m ? { fileId: m[1]!, stamp: m[2]! } : null;
}

export function isBackupOf(name: string, songId: string): boolean {
  return parseBackupFileName(name)?.fileId === fileIdOf(songId);
}

import { fileIdOf, parseBackupFileName } from "./backupFile.js";

export const DEFAULT_RETENTION = 30;
export const MIN_RETENTION = 1;
export const MAX_RETENTION = 100;

export interface StoredFile<R> {
  name: string;
  ref: R;
}

/**
 * The backups of one song to delete so that the newest `keep` remain. Only files whose name is
 * one of our backup names for this song are considered: anything else in the folder (the user's
 * own files, another song's backups) is never touched. Age is read from the name, not from the
 * provider's modification time, which an upload of the same name or a sync client may change.
 */
export function backupsToRemove<R>(files: StoredFile<R>[], songId: string, keep: number): StoredFile<R>[] {
  const fileId = fileIdOf(songId);
  const mine = files
    .map((f) => ({ f, parsed: parseBackupFileName(f.name) }))
    .filter((x) => x.parsed?.fileId === fileId)
    .sort((a, b) => (a.parsed!.stamp < b.parsed!.stamp ? 1 : a.parsed!.stamp > b.parsed!.stamp ? -1 : a.f.name < b.f.name ? 1 : -1));
  return mine.slice(Math.max(keep, MIN_RETENTION)).map((x) => x.f);
}

/** The account's `sync.backupRetentionCount`, or the default when absent or out of range. */
export function retentionFrom(sync: Record<string, unknown>): number {
  const v = sync.backupRetentionCount;
  return typeof v === "number" && Number.isInteger(v) && v >= MIN_RETENTION && v <= MAX_RETENTION ? v : DEFAULT_RETENTION;
}

import { ServiceError } from "../errors.js";
import { backupFileContent, backupFileName, type BackupSong } from "./backupFile.js";
import { EXPIRED_CODE, PROVIDER_LABELS, stopsTheRun, type ProviderId } from "./errors.js";
import { dropboxTarget } from "./dropbox.js";
import { googleDriveTarget } from "./googleDrive.js";
import { localTarget } from "./local.js";
import { onedriveTarget } from "./onedrive.js";
import { driveSegments } from "./paths.js";
import { backupsToRemove } from "./retention.js";
import type { StorageSettings } from "./settings.js";
import type { BackupTarget } from "./target.js";

export interface BackupRequest {
  provider: ProviderId;
  basePath?: string;
  accessToken?: string;
}

export async function openTarget(settings: StorageSettings, req: BackupRequest): Promise<BackupTarget> {
  const label = PROVIDER_LABELS[req.provider];
  if (req.provider === "local") return localTarget(settings.backupRoot, req.basePath);
  if (req.provider === "icloud") {
    throw new ServiceError({
      code: "NOT_IMPLEMENTED",
      message: "iCloud Drive backups are not available from this service. Choose another backup provider in Sync & Backup settings.",
    });
  }
  const segments = driveSegments(req.basePath);
  if (!req.accessToken) {
    // Worded as the app's own folder browsing words it; for the app this means "not connected".
    throw connectionMissing(label);
  }
  const common = { accessToken: req.accessToken, segments, timeoutMs: settings.requestTimeoutMs };
  switch (req.provider) {
    case "dropbox":
      return dropboxTarget(settings.dropboxApiUrl, settings.dropboxContentUrl, common);
    case "onedrive":
      return onedriveTarget(settings.onedriveDriveUrl, common);
    case "google-drive":
      return googleDriveTarget(settings.googleDriveApiUrl, settings.googleDriveUploadUrl, common);
  }
}

function connectionMissing(label: string): ServiceError {
  const short = label === "Microsoft OneDrive" ? "OneDrive" : label;
  return new ServiceError({ code: EXPIRED_CODE, message: `${short}: accessToken is required` });
}

export interface RunResult {
  succeeded: number;
  failed: number;
  /** The first failure of a song, when any failed. */
  firstError: unknown;
}

export interface RunOptions {
  keep: number;
  includeMetadata: boolean;
  at: Date;
  /** Songs written at once; each holds one provider request. */
  parallel: number;
  log: (line: string) => void;
}

/**
 * Writes one backup file per song, then applies retention to the songs written. Files are only
 * deleted after the new one is in place, so a failed upload never costs an older backup, and the
 * file just written is never among those deleted. A failure that every further song would meet
 * too (connection refused, drive full) ends the run at once and is thrown; so is the first
 * failure when no song could be written at all.
 */
export async function runBackup(target: BackupTarget, songs: AsyncIterable<BackupSong> | Iterable<BackupSong>, opts: RunOptions): Promise<RunResult> {
  const written = new Map<string, string>();
  let failed = 0;
  let firstError: unknown = null;
  let fatal: unknown = null;
  const iterator = (Symbol.asyncIterator in songs ? songs[Symbol.asyncIterator]() : (songs as Iterable<BackupSong>)[Symbol.iterator]()) as AsyncIterator<BackupSong> | Iterator<BackupSong>;
  let pulling = Promise.resolve();
  const next = async (): Promise<BackupSong | null> => {
    // One pull at a time: async iterators do not promise to serve overlapping calls.
    const turn = pulling.then(() => iterator.next());
    pulling = turn.then(() => undefined, () => undefined);
    const r = await turn;
    return r.done ? null : r.value;
  };
  const worker = async () => {
    for (let song = await next(); song && !fatal; song = await next()) {
      const name = backupFileName(song, opts.at);
      try {
        await target.write(name, backupFileContent(song, { includeMetadata: opts.includeMetadata, at: opts.at }));
        written.set(song.id, name);
      } catch (e) {
        if (stopsTheRun(e)) {
          fatal ??= e;
          return;
        }
        failed += 1;
        firstError ??= e;
      }
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(opts.parallel, target.parallel ?? opts.parallel)) }, worker));
  if (fatal) throw fatal;
  if (written.size === 0 && failed > 0) throw firstError;
  if (written.size > 0) await prune(target, written, opts);
  return { succeeded: written.size, failed, firstError };
}

async function prune(target: BackupTarget, written: Map<string, string>, opts: RunOptions): Promise<void> {
  // The backups are in place; a failure to tidy up older ones keeps more files than asked
  // for but loses nothing, so it is logged rather than turned into a failed backup.
  try {
    const files = await target.list();
    const justWritten = new Set(written.values());
    for (const songId of written.keys()) {
      for (const old of backupsToRemove(files, songId, opts.keep)) {
        if (!justWritten.has(old.name)) await target.remove(old);
      }
    }
  } catch (e) {
    opts.log(`[backup] retention not applied: ${e instanceof Error ? e.message : String(e)}`);
  }
}

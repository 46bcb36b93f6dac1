import path from "node:path";

/** Operator settings of backups; every provider address can be moved, which is how tests reach the fakes. */
export interface StorageSettings {
  /** Local-folder backups are written only inside this directory. */
  backupRoot: string;
  dropboxApiUrl: string;
  dropboxContentUrl: string;
  /** The signed-in user's drive in Microsoft Graph. */
  onedriveDriveUrl: string;
  googleDriveApiUrl: string;
  googleDriveUploadUrl: string;
  /** Longest wait for one provider request before the backup fails. */
  requestTimeoutMs: number;
}

const trimSlash = (s: string) => s.replace(/\/+$/, "");

export function storageSettingsFromEnv(env: NodeJS.ProcessEnv, dataDir: string): StorageSettings {
  const root = env.SONGLOFT_BACKUP_ROOT || path.join(dataDir, "backups");
  if (!path.isAbsolute(root)) throw new Error(`SONGLOFT_BACKUP_ROOT must be an absolute path: ${root}`);
  const timeout = env.SONGLOFT_BACKUP_TIMEOUT_MS ? Number(env.SONGLOFT_BACKUP_TIMEOUT_MS) : 60_000;
  if (!Number.isInteger(timeout) || timeout <= 0) throw new Error(`SONGLOFT_BACKUP_TIMEOUT_MS is not a positive number of milliseconds: ${env.SONGLOFT_BACKUP_TIMEOUT_MS}`);
  return {
    backupRoot: path.resolve(root),
    dropboxApiUrl: trimSlash(env.SONGLOFT_DROPBOX_API_URL || "https://api.dropboxapi.com/2"),
    dropboxContentUrl: trimSlash(env.SONGLOFT_DROPBOX_CONTENT_URL || "https://content.dropboxapi.com/2"),
    onedriveDriveUrl: trimSlash(env.SONGLOFT_ONEDRIVE_DRIVE_URL || "https://graph.microsoft.com/v1.0/me/drive"),
    googleDriveApiUrl: trimSlash(env.SONGLOFT_GOOGLE_DRIVE_API_URL || "https://www.googleapis.com/drive/v3"),
    googleDriveUploadUrl: trimSlash(env.SONGLOFT_GOOGLE_DRIVE_UPLOAD_URL || "https://www.googleapis.com/upload/drive/v3"),
    requestTimeoutMs: timeout,
  };
}

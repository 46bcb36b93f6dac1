import type { StoredFile } from "./retention.js";

/** One backup folder, opened for one request with the user's token (or on the service's disk). */
export interface BackupTarget {
  /** Most uploads this drive takes well at once; the caller's choice when absent. */
  readonly parallel?: number;
  /** Writes a file directly in the folder, replacing one of the same name. */
  write(name: string, content: Buffer): Promise<void>;
  /** The files directly in the folder (not folders), whatever their names. */
  list(): Promise<StoredFile<string>[]>;
  /** Deletes a listed file; one already gone counts as deleted. */
  remove(file: StoredFile<string>): Promise<void>;
}

export interface TargetRequest {
  accessToken: string;
  segments: string[];
  timeoutMs: number;
}

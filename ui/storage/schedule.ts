// When an automatic backup is due. Pure, so the rules can be read in a table.

export type BackupFrequency = 'realtime' | 'on-save' | 'hourly' | 'daily' | 'weekly' | 'manual';

export interface BackupPrefs {
  autoBackup: boolean;
  backupFrequency: string;
  backupProvider: string;
  backupLocationPath: string;
}

export const LAST_AUTO_BACKUP_KEY = 'songloft_last_auto_backup_at';
export const ON_SAVE_DELAY_MS = 5000;
export const SCHEDULE_CHECK_MS = 10 * 60 * 1000;

const HOUR = 60 * 60 * 1000;
const INTERVALS: Partial<Record<string, number>> = { hourly: HOUR, daily: 24 * HOUR, weekly: 7 * 24 * HOUR };

/** The scheduled interval, or null for kinds that are not on a clock. */
export function backupInterval(frequency: string): number | null {
  return INTERVALS[frequency] ?? null;
}

export function backsUpOnSave(p: BackupPrefs): boolean {
  return p.autoBackup === true && (p.backupFrequency === 'realtime' || p.backupFrequency === 'on-save');
}

/** `lastAt` is the stored text (milliseconds since the epoch) or null. */
export function scheduledBackupDue(p: BackupPrefs, lastAt: string | null, now: number): boolean {
  if (p.autoBackup !== true) return false;
  const interval = backupInterval(p.backupFrequency);
  if (interval === null) return false;
  if (lastAt === null) return true;
  const last = Number(lastAt);
  // An unreadable time must not stop backups for good.
  if (lastAt.trim() === '' || !Number.isFinite(last)) return true;
  return now - last >= interval;
}

export function backedUpMessage(count: number): string {
  return `Backed up ${count} song${count === 1 ? '' : 's'}`;
}

/** The folder as the service wants it: left out when empty. */
export function backupTarget(p: BackupPrefs): { provider: string; basePath?: string } {
  return p.backupLocationPath ? { provider: p.backupProvider, basePath: p.backupLocationPath } : { provider: p.backupProvider };
}

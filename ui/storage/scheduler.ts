// The workspace's automatic backups: a per-song timer restarted by every save
// (so a burst of saves becomes one backup), and a periodic check that backs
// everything up when the schedule says so. Backups run on the service and
// never hold up a save; a failure is logged and the next trigger tries again.
import { accountScopedKey, storageGet, storageSet } from '../platform/storage';
import { lockManager } from '../platform/locks';
import {
  backedUpMessage,
  backsUpOnSave,
  backupTarget,
  LAST_AUTO_BACKUP_KEY,
  ON_SAVE_DELAY_MS,
  SCHEDULE_CHECK_MS,
  scheduledBackupDue,
  type BackupPrefs,
} from './schedule';

export interface BackupCalls {
  backup(input: { songId: string; provider: string; basePath?: string }): Promise<unknown>;
  backupAll(input: { provider: string; basePath?: string }): Promise<{ succeeded: number }>;
}

export interface SchedulerDeps {
  accountId: string;
  prefs: () => BackupPrefs;
  calls: BackupCalls;
  notify: (message: string) => void;
  now?: () => number;
}

// Window-wide: two workspaces (a remount, a second account view) must not start two whole-library backups at once.
let scheduledRunning = false;

/**
 * Runs `run` unless another window holds the lock `name`, in which case it yields false without running.
 * Without a lock manager (an engine too old for one, the unit tests' document) only this window is guarded.
 */
async function oneAcrossWindows(name: string, run: () => Promise<boolean>): Promise<boolean> {
  const locks = lockManager();
  if (!locks) return run();
  return locks.request(name, { ifAvailable: true }, (lock) => (lock ? run() : false)) as Promise<boolean>;
}

export class BackupScheduler {
  private timers = new Map<string, ReturnType<typeof setTimeout>>();
  private checkTimer: ReturnType<typeof setInterval> | null = null;
  private disposed = false;

  constructor(private deps: SchedulerDeps) {}

  /** Starts the periodic check, running it once now. */
  start(): void {
    void this.check();
    this.checkTimer = setInterval(() => void this.check(), SCHEDULE_CHECK_MS);
  }

  songSaved(songId: string): void {
    if (this.disposed || !backsUpOnSave(this.deps.prefs())) return;
    const old = this.timers.get(songId);
    if (old !== undefined) clearTimeout(old);
    this.timers.set(
      songId,
      setTimeout(() => {
        this.timers.delete(songId);
        void this.backupSong(songId);
      }, ON_SAVE_DELAY_MS),
    );
  }

  private async backupSong(songId: string): Promise<void> {
    const prefs = this.deps.prefs();
    try {
      await this.deps.calls.backup({ songId, ...backupTarget(prefs) });
      if (!this.disposed) this.deps.notify('Song backed up');
    } catch (e) {
      console.error('[Backup] backup of song failed', songId, e);
    }
  }

  /** Resolves once a due backup (if any) has finished; true when one ran and succeeded. */
  async check(): Promise<boolean> {
    if (this.disposed || scheduledRunning || !this.due()) return false;
    scheduledRunning = true;
    try {
      // Another window of the same account backs up the same library: while its run holds the lock this one
      // starts nothing, since that run covers every song; once it is over, the time it stored says not due.
      return await oneAcrossWindows(`songloft_backup_all:${this.deps.accountId}`, async () => {
        const prefs = this.deps.prefs();
        if (this.disposed || !this.due()) return false;
        try {
          const result = await this.deps.calls.backupAll(backupTarget(prefs));
          storageSet(this.lastKey(), String(this.now()));
          const count = typeof result?.succeeded === 'number' ? result.succeeded : 0;
          if (count > 0 && !this.disposed) this.deps.notify(backedUpMessage(count));
          return true;
        } catch (e) {
          console.error('[Backup] scheduled backup failed', e);
          return false;
        }
      });
    } finally {
      scheduledRunning = false;
    }
  }

  private now(): number {
    return (this.deps.now ?? Date.now)();
  }

  private lastKey(): string {
    return accountScopedKey(LAST_AUTO_BACKUP_KEY, this.deps.accountId);
  }

  private due(): boolean {
    return scheduledBackupDue(this.deps.prefs(), storageGet(this.lastKey()), this.now());
  }

  dispose(): void {
    this.disposed = true;
    for (const t of this.timers.values()) clearTimeout(t);
    this.timers.clear();
    if (this.checkTimer !== null) clearInterval(this.checkTimer);
    this.checkTimer = null;
  }
}

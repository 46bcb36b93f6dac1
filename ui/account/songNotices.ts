// What the song engine has to tell the user, handed to whoever shows toasts.
// The engine runs below the workspace, so it only emits; the workspace
// subscribes while it is mounted.
import type { OutboxOp, SongRecord } from './localDb';

export type NoticeKind = 'info' | 'autoSave' | 'versionSaved' | 'syncError' | 'backupComplete';

export interface Notice {
  kind: NoticeKind;
  message: string;
}

export const SYNC_FAILED_NOTICE = 'Song sync failed — changes will retry when back online';
const SYNC_FAILED_EVERY_MS = 60_000;

export const conflictNotice = (title: string): string =>
  `"${title}" changed elsewhere — both edits were saved. Open Version History to compare.`;

export class SongNotices {
  private listeners = new Set<(notice: Notice) => void>();
  private lastSyncFailure = Number.NEGATIVE_INFINITY;

  constructor(
    private readonly isOpen: () => boolean,
    private readonly now: () => number = Date.now,
  ) {}

  subscribe(listener: (notice: Notice) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private emit(notice: Notice): boolean {
    if (!this.isOpen() || this.listeners.size === 0) return false;
    for (const l of [...this.listeners]) l(notice);
    return true;
  }

  conflict(title: string): void {
    this.emit({ kind: 'info', message: conflictNotice(title) });
  }

  rejected(message: string): void {
    this.emit({ kind: 'info', message });
  }

  /** At most once a minute: a service that stays down would otherwise toast on every edit. */
  syncFailed(): void {
    const now = this.now();
    if (now - this.lastSyncFailure < SYNC_FAILED_EVERY_MS) return;
    if (this.emit({ kind: 'syncError', message: SYNC_FAILED_NOTICE })) this.lastSyncFailure = now;
  }
}

export interface SongEngineCallbacks {
  onConflict: (entityId: string, serverRecord: SongRecord) => void;
  onRejected: (entityId: string, code: string, message: string, op: OutboxOp) => void;
  onSyncError: (error: unknown) => void;
}

/**
 * The song engine's callbacks: a create the service refused leaves nothing
 * behind locally (row and recordings), whichever push carried it.
 */
export function songEngineCallbacks(
  notices: SongNotices,
  purgeSong: (id: string) => Promise<void>,
): SongEngineCallbacks {
  return {
    onConflict: (_id, serverRecord) => notices.conflict(serverRecord.title),
    onRejected: (id, code, message, op) => {
      if (op !== 'create') {
        console.warn(`[Sync] the service refused a song ${op} (${code}): ${message}`);
        return;
      }
      purgeSong(id)
        .catch((e) => console.error('[Sync] could not remove a refused song', e))
        .finally(() => notices.rejected(message));
    },
    onSyncError: (error) => {
      console.warn('[Sync] song sync failed', error);
      notices.syncFailed();
    },
  };
}

// What the song engine has to tell the user, handed to whoever shows toasts.
// The engine runs below the workspace, so it only emits; the workspace
// subscribes while it is mounted.
import type { OutboxOp, SongRecord } from './localDb';
import type { Refusal } from './syncEngine';

export type NoticeKind = 'info' | 'autoSave' | 'versionSaved' | 'syncError' | 'backupComplete';

export interface Notice {
  kind: NoticeKind;
  message: string;
}

export const SYNC_FAILED_NOTICE = 'Song sync failed — changes will retry when back online';
const SYNC_FAILED_EVERY_MS = 60_000;

export const conflictNotice = (title: string): string =>
  `"${title}" changed elsewhere — both edits were saved. Open Version History to compare.`;

/** Status line text for a song whose saved changes wait for the service to come back. */
export const SYNC_WAITING_STATUS = 'Saved on this device · waiting for the service';

export const keptAsCopyNotice = (title: string): string =>
  `"${title}" was removed on another device — your edit was kept as a copy.`;

export const createKeptAsCopyNotice = (title: string, message: string): string =>
  `"${title}" could not be added to your account (${message}) — it was kept as a copy.`;

export const keptLocallyNotice = (title: string, message: string): string =>
  `The service refused the changes to "${title}" (${message}). They are kept on this device.`;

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
  onRejected: (entityId: string, code: string, message: string, op: OutboxOp, refusal: Refusal) => void;
  onSyncError: (error: unknown) => void;
}

export interface RefusalEffects {
  /** Removes a song the service never held: its row and its recordings. */
  purgeSong: (id: string) => Promise<void>;
  /** Hands a song's recordings to the copy that now holds its words. */
  moveRecordings?: (fromId: string, toId: string) => Promise<void>;
}

/**
 * The song engine's callbacks. Only a create refused the one time it was
 * sent leaves nothing behind; any song the service may have held keeps its
 * words on this device (as a copy when the service lost it) and says so.
 */
export function songEngineCallbacks(notices: SongNotices, { purgeSong, moveRecordings }: RefusalEffects): SongEngineCallbacks {
  return {
    onConflict: (_id, serverRecord) => notices.conflict(serverRecord.title),
    onRejected: (id, code, message, op, refusal) => {
      switch (refusal.outcome) {
        case 'discard':
          purgeSong(id)
            .catch((e) => console.error('[Sync] could not remove a refused song', e))
            .finally(() => notices.rejected(message));
          return;
        case 'copied': {
          const copyId = refusal.copyId!;
          const moved = moveRecordings?.(id, copyId) ?? Promise.resolve();
          moved
            .catch((e) => console.error(`[Sync] could not move the recordings of ${id} to its copy`, e))
            .finally(() =>
              notices.rejected(op === 'create' ? createKeptAsCopyNotice(refusal.title, message) : keptAsCopyNotice(refusal.title)),
            );
          return;
        }
        case 'kept':
          notices.rejected(keptLocallyNotice(refusal.title, message));
          return;
        default:
          console.warn(`[Sync] the service refused a song ${op} (${code}): ${message}`);
      }
    },
    onSyncError: (error) => {
      console.warn('[Sync] song sync failed', error);
      notices.syncFailed();
    },
  };
}

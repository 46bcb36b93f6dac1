// The databases this interface keeps in the web view: one per account for its
// songs and pending changes, one per machine for changes left behind by earlier
// releases (the quarantine), one per machine for recordings, and the unscoped
// database of earlier releases, which is only read and then deleted.
import Dexie, { type Table } from 'dexie';
import { acquireLock, hasNamedLocks, type HeldLock } from '../platform/locks';
import { accountScopedKey, storageRemove } from '../platform/storage';
import { withTimeout } from '../platform/async';

export const ACCOUNT_DB_BASE = 'songloft-sync';
export const QUARANTINE_DB = 'songloft-sync-quarantine';
export const RECORDINGS_DB = 'songloft-recordings';
export const LEGACY_DB = 'songloft-sync';
export const SONG_CURSOR_KEY = 'songloft_song_sync_cursor';
export const LAST_SONG_KEY = 'songloft_last_song_id';
const DELETE_TIMEOUT_MS = 3000;

/** What a song says, apart from who it is and when it changed: what editors, files and imports carry. */
export interface SongContent {
  title: string;
  lyrics: string;
  bpm?: number;
  key?: string;
  genre?: string;
  metronomeSettings?: Record<string, unknown>;
}

export interface SongRecord extends SongContent {
  id: string;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
  initialProjectId?: string;
  /**
   * Local only: set on a song the service refused to take an edit for (it was
   * removed elsewhere) once that edit lives on as the copy with this id; later
   * saves aimed at this song go to the copy.
   */
  keptAs?: string;
  /** Local only: the song whose refused edit this copy keeps; such a create is never purged. */
  copyOf?: string;
}

export interface SongRow extends SongRecord {
  _dirty: 0 | 1;
}

export type OutboxOp = 'create' | 'update' | 'delete';

export interface OutboxEntry {
  seq: number;
  entityType: string;
  entityId: string;
  op: OutboxOp;
  payload: SongRecord | null;
  baseUpdatedAt: string | null;
  attempts: number;
  createdAt: string;
}

export interface AdoptionRow {
  key: string;
}

export interface QuarantineRecord {
  key: string;
  source: 'legacy-unscoped';
  entityType: string;
  entityId: string;
  entry: Record<string, unknown> | null;
  row: Record<string, unknown> | null;
  quarantinedAt: string;
  awaitingLegacyDelete?: true;
  stranded?: string;
}

export class AccountDatabase extends Dexie {
  songs!: Table<SongRow, string>;
  outbox!: Table<OutboxEntry, number>;
  adoptions!: Table<AdoptionRow, string>;

  constructor(name: string) {
    super(name);
    this.version(1).stores({
      songs: 'id, _dirty, deletedAt, updatedAt',
      outbox: 'seq, entityId',
      adoptions: 'key',
    });
  }
}

export class QuarantineDatabase extends Dexie {
  records!: Table<QuarantineRecord, string>;

  constructor() {
    super(QUARANTINE_DB);
    this.version(1).stores({ records: 'key, [entityType+entityId], stranded' });
  }
}

export function accountDbName(accountId: string): string {
  return accountScopedKey(ACCOUNT_DB_BASE, accountId);
}

function stripDirty(row: SongRow): SongRecord {
  const { _dirty: _ignored, ...rest } = row;
  void _ignored;
  return rest;
}

export type Origin = 'local' | 'sync';

/** Song rows of one account database. */
export class SongStore {
  constructor(private readonly db: AccountDatabase) {}

  async get(id: string): Promise<SongRecord | undefined> {
    const row = await this.db.songs.get(id);
    return row ? stripDirty(row) : undefined;
  }

  /** Live songs only: a soft-deleted row is reachable through `get` alone. */
  async list(): Promise<SongRecord[]> {
    const rows = await this.db.songs.filter((r) => r.deletedAt === null).toArray();
    return rows.map(stripDirty);
  }

  async put(record: SongRecord, origin: Origin): Promise<void> {
    const { ...clean } = record as SongRecord & { _dirty?: unknown };
    delete (clean as { _dirty?: unknown })._dirty;
    await this.db.songs.put({ ...clean, _dirty: origin === 'local' ? 1 : 0 });
  }

  async softDelete(id: string, origin: Origin): Promise<void> {
    await this.db.transaction('rw', this.db.songs, async () => {
      const row = await this.db.songs.get(id);
      if (!row) return;
      const now = new Date().toISOString();
      await this.db.songs.put({ ...row, deletedAt: now, updatedAt: now, _dirty: origin === 'local' ? 1 : row._dirty });
    });
  }

  async listDirty(): Promise<SongRecord[]> {
    return (await this.db.songs.where('_dirty').equals(1).toArray()).map(stripDirty);
  }

  async isDirty(id: string): Promise<boolean> {
    return (await this.db.songs.get(id))?._dirty === 1;
  }

  async markSynced(id: string, updatedAt: string): Promise<void> {
    await this.db.transaction('rw', this.db.songs, async () => {
      const row = await this.db.songs.get(id);
      if (row) await this.db.songs.put({ ...row, updatedAt, _dirty: 0 });
    });
  }

  /** Applies a pull; dirty rows are left alone and counted so the caller can hold its cursor. */
  async applyServerSnapshot(changed: SongRecord[], deletedIds: string[]): Promise<number> {
    let skipped = 0;
    await this.db.transaction('rw', this.db.songs, async () => {
      for (const rec of changed) {
        const row = await this.db.songs.get(rec.id);
        if (row?._dirty === 1) {
          skipped++;
          continue;
        }
        await this.db.songs.put({ ...rec, _dirty: 0 });
      }
      const now = new Date().toISOString();
      for (const id of deletedIds) {
        const row = await this.db.songs.get(id);
        if (!row) continue;
        if (row._dirty === 1) {
          skipped++;
          continue;
        }
        await this.db.songs.put({ ...row, deletedAt: now, _dirty: 0 });
      }
    });
    return skipped;
  }

  async purgeLocal(id: string): Promise<void> {
    await this.db.songs.delete(id);
  }

  async allIds(): Promise<string[]> {
    return (await this.db.songs.toCollection().primaryKeys()) as string[];
  }
}

export class OutboxStore {
  constructor(private readonly db: AccountDatabase) {}

  list(): Promise<OutboxEntry[]> {
    return this.db.outbox.orderBy('seq').toArray();
  }

  async append(entry: OutboxEntry): Promise<void> {
    await this.db.outbox.add(entry);
  }

  async remove(seq: number): Promise<void> {
    await this.db.outbox.delete(seq);
  }

  async replaceAll(entries: OutboxEntry[]): Promise<void> {
    await this.db.transaction('rw', this.db.outbox, async () => {
      await this.db.outbox.clear();
      if (entries.length > 0) await this.db.outbox.bulkAdd(entries);
    });
  }
}

/** A failure to read counts as pending work: better to keep data than to lose it. */
export async function hasPendingWork(db: AccountDatabase): Promise<boolean> {
  try {
    return await db.transaction('r', db.songs, db.outbox, async () => {
      if ((await db.outbox.count()) > 0) return true;
      return (await db.songs.where('_dirty').equals(1).count()) > 0;
    });
  } catch {
    return true;
  }
}

export type ClosedReason = 'upgraded' | 'deleted';

/** One window's open account database and the shared lock that keeps others from deleting it. */
export class OpenAccount {
  readonly songs: SongStore;
  readonly outbox: OutboxStore;
  private lock: HeldLock | null = null;
  private closing: Promise<void> | null = null;
  private closedReported = false;

  private constructor(
    readonly accountId: string,
    readonly db: AccountDatabase,
    private readonly onClosedElsewhere: (reason: ClosedReason) => void,
  ) {
    this.songs = new SongStore(db);
    this.outbox = new OutboxStore(db);
  }

  /** Opens the account's database; resolves once the shared lock is granted. */
  static async open(accountId: string, onClosedElsewhere: (reason: ClosedReason) => void = () => {}): Promise<OpenAccount> {
    const db = new AccountDatabase(accountDbName(accountId));
    const account = new OpenAccount(accountId, db, onClosedElsewhere);
    db.on('versionchange', (event: IDBVersionChangeEvent) => {
      // Another window wants to upgrade or delete: get out of its way for good
      // rather than keep serving data that is about to change underneath us.
      db.close({ disableAutoOpen: true });
      account.reportClosed(event.newVersion ? 'upgraded' : 'deleted');
      return false;
    });
    await db.open();
    if (hasNamedLocks()) {
      try {
        account.lock = await acquireLock(db.name, 'shared');
      } catch {
        account.lock = null;
      }
    }
    return account;
  }

  private reportClosed(reason: ClosedReason): void {
    if (this.closedReported) return;
    this.closedReported = true;
    this.onClosedElsewhere(reason);
  }

  get isOpen(): boolean {
    return this.db.isOpen();
  }

  close(): Promise<void> {
    if (!this.closing) {
      this.closing = (async () => {
        this.closedReported = true;
        this.db.close({ disableAutoOpen: true });
        const lock = this.lock;
        this.lock = null;
        await lock?.release();
      })();
    }
    return this.closing;
  }
}

export type DeleteResult = 'deleted' | 'in-use' | 'failed';

/**
 * Deletes an account's database after its own window closed it. A conditional
 * deletion backs off when any other window still holds the shared lock.
 */
export async function deleteAccountDatabase(accountId: string, unconditional: boolean): Promise<DeleteResult> {
  const name = accountDbName(accountId);
  let lock: HeldLock | null = null;
  if (hasNamedLocks()) {
    try {
      lock = await acquireLock(name, 'exclusive', { ifAvailable: true });
    } catch {
      lock = null;
    }
    if (!lock && !unconditional) return 'in-use';
  } else if (!unconditional) {
    return 'in-use';
  }
  try {
    storageRemove(accountScopedKey(SONG_CURSOR_KEY, accountId));
    if (unconditional) storageRemove(accountScopedKey(LAST_SONG_KEY, accountId));
    await withTimeout(Dexie.delete(name), DELETE_TIMEOUT_MS, 'Deleting the account database');
    return 'deleted';
  } catch {
    return 'failed';
  } finally {
    await lock?.release();
  }
}

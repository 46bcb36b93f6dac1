// Moves the pending changes of earlier releases' unscoped database into the
// quarantine, where a later preparation decides which account, if any, may
// adopt them. The legacy database is deleted only once two successive reads
// agree, so a window of an earlier release still writing to it loses nothing.
import Dexie from 'dexie';
import { withTimeout } from '../platform/async';
import { storageRemove } from '../platform/storage';
import { LEGACY_DB, QuarantineDatabase, SONG_CURSOR_KEY, type QuarantineRecord } from './localDb';

const STEP_TIMEOUT_MS = 3000;
const MAX_ROUNDS = 3;

export type LegacyMigrationResult = 'absent' | 'migrated' | 'kept';

type Plain = Record<string, unknown>;

async function legacyMayExist(): Promise<boolean> {
  const idb = globalThis.indexedDB as (IDBFactory & { databases?: () => Promise<IDBDatabaseInfo[]> }) | undefined;
  if (!idb || typeof idb.databases !== 'function') return true;
  try {
    return (await idb.databases()).some((d) => d.name === LEGACY_DB);
  } catch {
    return true;
  }
}

async function readLegacy(): Promise<Omit<QuarantineRecord, 'quarantinedAt'>[] | null> {
  const db = new Dexie(LEGACY_DB);
  try {
    await db.open();
  } catch (e) {
    if (e instanceof Dexie.NoSuchDatabaseError || (e as { name?: string })?.name === 'NoSuchDatabaseError') return null;
    throw e;
  }
  try {
    const names = db.tables.map((t) => t.name);
    const rows: Plain[] = names.includes('songs') ? ((await db.table('songs').toArray()) as Plain[]) : [];
    const entries: Plain[] = names.includes('outbox') ? ((await db.table('outbox').toArray()) as Plain[]) : [];
    const dirty = rows.filter((r) => r._dirty === 1 || r._dirty === true);
    const rowById = new Map<string, Plain>();
    for (const r of dirty) if (typeof r.id === 'string') rowById.set(r.id, r);
    const out: Omit<QuarantineRecord, 'quarantinedAt'>[] = [];
    const withEntry = new Set<string>();
    for (const e of entries) {
      const entityType = typeof e.entityType === 'string' ? e.entityType : 'song';
      const entityId = typeof e.entityId === 'string' ? e.entityId : '';
      withEntry.add(entityId);
      out.push({
        key: `legacy:${entityType}:${String(e.entityId)}:${String(e.seq)}:${String(e.createdAt)}`,
        source: 'legacy-unscoped',
        entityType,
        entityId,
        entry: e,
        row: rowById.get(entityId) ?? null,
        awaitingLegacyDelete: true,
      });
    }
    for (const r of dirty) {
      const id = typeof r.id === 'string' ? r.id : '';
      if (withEntry.has(id) && id !== '') continue;
      out.push({
        key: `legacy:song:${String(r.id)}:row`,
        source: 'legacy-unscoped',
        entityType: 'song',
        entityId: id,
        entry: null,
        row: r,
        awaitingLegacyDelete: true,
      });
    }
    return out;
  } finally {
    db.close();
  }
}

function sameSet(a: Omit<QuarantineRecord, 'quarantinedAt'>[], b: Omit<QuarantineRecord, 'quarantinedAt'>[]): boolean {
  const text = (s: typeof a) => JSON.stringify([...s].sort((x, y) => (x.key < y.key ? -1 : x.key > y.key ? 1 : 0)));
  return text(a) === text(b);
}

async function writeQuarantine(q: QuarantineDatabase, found: Omit<QuarantineRecord, 'quarantinedAt'>[]): Promise<void> {
  const now = new Date().toISOString();
  await q.transaction('rw', q.records, async () => {
    const keys = new Set(found.map((f) => f.key));
    const entities = new Set(found.map((f) => `${f.entityType}\u0000${f.entityId}`));
    for (const f of found) {
      const existing = await q.records.get(f.key);
      const record: QuarantineRecord = { ...f, quarantinedAt: existing?.quarantinedAt ?? now };
      if (existing?.stranded) record.stranded = existing.stranded;
      await q.records.put(record);
    }
    // An entity whose earlier change vanished from the legacy outbox was
    // superseded there; adopting the old change would replay stale content.
    const stale = await q.records
      .filter((r) => r.awaitingLegacyDelete === true && !keys.has(r.key) && entities.has(`${r.entityType}\u0000${r.entityId}`))
      .toArray();
    for (const r of stale) if (!r.stranded) await q.records.put({ ...r, stranded: 'superseded' });
  });
}

export async function migrateLegacy(): Promise<LegacyMigrationResult> {
  if (!(await legacyMayExist())) return 'absent';
  const q = new QuarantineDatabase();
  try {
    let previous: Omit<QuarantineRecord, 'quarantinedAt'>[] | null = null;
    for (let round = 0; round < MAX_ROUNDS; round++) {
      const found = await withTimeout(readLegacy(), STEP_TIMEOUT_MS, 'Reading the legacy database');
      if (found === null) return round === 0 ? 'absent' : 'kept';
      await withTimeout(writeQuarantine(q, found), STEP_TIMEOUT_MS, 'Writing the quarantine');
      if (previous && sameSet(previous, found)) {
        await withTimeout(Dexie.delete(LEGACY_DB), STEP_TIMEOUT_MS, 'Deleting the legacy database');
        storageRemove(SONG_CURSOR_KEY);
        await withTimeout(
          q.transaction('rw', q.records, async () => {
            await q.records.toCollection().modify((r) => {
              delete r.awaitingLegacyDelete;
            });
          }),
          STEP_TIMEOUT_MS,
          'Updating the quarantine',
        );
        return 'migrated';
      }
      previous = found;
    }
    return 'kept';
  } catch (e) {
    console.warn('[Sync] legacy migration kept the old database for the next preparation', e);
    return 'kept';
  } finally {
    q.close();
  }
}

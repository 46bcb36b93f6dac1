import 'fake-indexeddb/auto';
import Dexie from 'dexie';
import { afterEach, describe, expect, it } from 'vitest';
import { setLockManagerForTests } from '../platform/locks';
import { MemoryLockManager } from '../platform/memoryLocks';
import { storageGet, storageSet } from '../platform/storage';
import {
  QuarantineDatabase,
  LEGACY_DB,
  OpenAccount,
  accountDbName,
  deleteAccountDatabase,
  hasPendingWork,
  type SongRecord,
} from './localDb';
import { migrateLegacy } from './legacyMigration';
import { listRecordings } from './recordings';

let n = 0;
const freshId = () => `acct${++n}_${Math.random().toString(36).slice(2)}`;
const song = (id: string, over: Partial<SongRecord> = {}): SongRecord => ({
  id,
  title: 'T',
  lyrics: '',
  createdAt: '2026-01-01T00:00:00.000Z',
  updatedAt: '2026-01-01T00:00:00.000Z',
  deletedAt: null,
  ...over,
});

afterEach(() => setLockManagerForTests(undefined));

describe('song rows', () => {
  it('lists live songs only, gets soft-deleted ones, and skips dirty rows in a snapshot', async () => {
    setLockManagerForTests(null);
    const acct = await OpenAccount.open(freshId());
    await acct.songs.put(song('a'), 'local');
    await acct.songs.put(song('b'), 'sync');
    await acct.songs.put(song('c'), 'sync');
    await acct.songs.softDelete('a', 'local');
    expect((await acct.songs.list()).map((s) => s.id).sort()).toEqual(['b', 'c']);
    const a = await acct.songs.get('a');
    expect(a?.deletedAt).not.toBeNull();
    expect(a).not.toHaveProperty('_dirty');

    await acct.songs.put(song('b', { title: 'local edit' }), 'local');
    const skipped = await acct.songs.applyServerSnapshot([song('b', { title: 'server' }), song('d')], ['a', 'c']);
    expect(skipped).toBe(2); // b and a are dirty
    expect((await acct.songs.get('b'))?.title).toBe('local edit');
    expect((await acct.songs.get('c'))?.deletedAt).not.toBeNull();
    expect(await acct.songs.get('d')).toBeDefined();
    expect(await hasPendingWork(acct.db)).toBe(true);
    await acct.songs.markSynced('a', '2026-02-01T00:00:00.000Z');
    await acct.songs.markSynced('b', '2026-02-01T00:00:00.000Z');
    expect(await hasPendingWork(acct.db)).toBe(false);
    await acct.close();
  });
});

describe('account database life cycle', () => {
  it('keeps data another window holds, deletes it once that window lets go', async () => {
    setLockManagerForTests(new MemoryLockManager());
    const id = freshId();
    const reasons: string[] = [];
    const mine = await OpenAccount.open(id);
    const other = await OpenAccount.open(id, (r) => reasons.push(r));
    await mine.songs.put(song('x'), 'sync');
    storageSet(`songloft_song_sync_cursor:${id}`, 'c1');
    await mine.close();
    expect(await deleteAccountDatabase(id, false)).toBe('in-use');
    expect(storageGet(`songloft_song_sync_cursor:${id}`)).toBe('c1');
    expect(await other.songs.get('x')).toBeDefined();
    await other.close();
    expect(await deleteAccountDatabase(id, false)).toBe('deleted');
    expect(storageGet(`songloft_song_sync_cursor:${id}`)).toBeNull();
    expect(reasons).toEqual([]);
  });

  it('reports "deleted" or "upgraded" once when another window takes the database away', async () => {
    setLockManagerForTests(new MemoryLockManager());
    const id = freshId();
    const reasons: string[] = [];
    const acct = await OpenAccount.open(id, (r) => reasons.push(r));
    expect(await deleteAccountDatabase(id, true)).toBe('deleted');
    expect(reasons).toEqual(['deleted']);
    expect(acct.isOpen).toBe(false);
    await acct.close();

    const id2 = freshId();
    const reasons2: string[] = [];
    const acct2 = await OpenAccount.open(id2, (r) => reasons2.push(r));
    const newer = new Dexie(accountDbName(id2));
    newer.version(2).stores({ songs: 'id', outbox: 'seq', adoptions: 'key', extra: 'k' });
    await newer.open();
    expect(reasons2).toEqual(['upgraded']);
    newer.close();
    await acct2.close();
  });

  it('without named locks only an unconditional deletion proceeds', async () => {
    setLockManagerForTests(null);
    const id = freshId();
    const acct = await OpenAccount.open(id);
    await acct.close();
    expect(await deleteAccountDatabase(id, false)).toBe('in-use');
    expect(await deleteAccountDatabase(id, true)).toBe('deleted');
  });
});

describe('legacy migration', () => {
  it('quarantines dirty rows and outbox entries, then deletes the legacy database', async () => {
    const legacy = new Dexie(LEGACY_DB);
    legacy.version(3).stores({ songs: 'id, _dirty', outbox: 'seq, entityId' });
    await legacy.open();
    await legacy.table('songs').bulkPut([
      { ...song('s1'), _dirty: 1 },
      { ...song('s2'), _dirty: 1 },
      { ...song('s3'), _dirty: 0 },
    ]);
    await legacy.table('outbox').put({ seq: 4, entityType: 'song', entityId: 's1', op: 'update', payload: song('s1'), baseUpdatedAt: null, attempts: 0, createdAt: '2026-01-02T00:00:00Z' });
    legacy.close();
    storageSet('songloft_song_sync_cursor', 'old');

    expect(await migrateLegacy()).toBe('migrated');
    const q = new QuarantineDatabase();
    const recs = await q.records.toArray();
    expect(recs.map((r) => r.key).sort()).toEqual(['legacy:song:s1:4:2026-01-02T00:00:00Z', 'legacy:song:s2:row']);
    expect(recs.every((r) => r.awaitingLegacyDelete === undefined && r.source === 'legacy-unscoped')).toBe(true);
    expect(recs.find((r) => r.entityId === 's1')?.row).toMatchObject({ id: 's1' });
    expect(storageGet('songloft_song_sync_cursor')).toBeNull();
    expect((await indexedDB.databases()).some((d) => d.name === LEGACY_DB)).toBe(false);
    expect(await migrateLegacy()).toBe('absent');
    await q.records.clear();
    q.close();
  });
});

describe('legacy migration across releases', () => {
  it('marks a quarantined change superseded when the legacy outbox no longer holds it', async () => {
    const q = new QuarantineDatabase();
    await q.records.clear();
    await q.records.put({
      key: 'legacy:song:s9:1:2026-01-01T00:00:00Z', source: 'legacy-unscoped', entityType: 'song', entityId: 's9',
      entry: { seq: 1 }, row: null, quarantinedAt: '2026-01-01T00:00:00.000Z', awaitingLegacyDelete: true,
    });
    const legacy = new Dexie(LEGACY_DB);
    legacy.version(1).stores({ songs: 'id', outbox: 'seq' });
    await legacy.open();
    await legacy.table('outbox').put({ seq: 2, entityType: 'song', entityId: 's9', op: 'update', payload: song('s9'), createdAt: '2026-01-03T00:00:00Z' });
    legacy.close();
    expect(await migrateLegacy()).toBe('migrated');
    const byKey = Object.fromEntries((await q.records.toArray()).map((r) => [r.key, r.stranded ?? null]));
    expect(byKey).toEqual({ 'legacy:song:s9:1:2026-01-01T00:00:00Z': 'superseded', 'legacy:song:s9:2:2026-01-03T00:00:00Z': null });
    await q.records.clear();
    q.close();
  });
});

describe('recordings', () => {
  it('lists nothing for a song without recordings', async () => {
    expect(await listRecordings('song_none')).toEqual([]);
  });
});

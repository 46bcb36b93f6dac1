import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setLockManagerForTests } from '../platform/locks';
import { OpenAccount, type SongRecord } from './localDb';
import { SongNotices, SYNC_FAILED_NOTICE, conflictNotice, songEngineCallbacks, type Notice } from './songNotices';
import { SyncEngine, type PushAnswer } from './syncEngine';

const T0 = '2026-01-01T00:00:00.000Z';
const song = (id: string, over: Partial<SongRecord> = {}): SongRecord => ({
  id, title: 'Morning', lyrics: 'la', createdAt: T0, updatedAt: T0, deletedAt: null, ...over,
});

let n = 0;
async function engineWith(answer: (entries: { seq: number; entityId: string }[]) => PushAnswer) {
  setLockManagerForTests(null);
  const acct = await OpenAccount.open(`notices${++n}`);
  const notices = new SongNotices(() => acct.isOpen);
  const seen: Notice[] = [];
  notices.subscribe((x) => seen.push(x));
  const purged: string[] = [];
  const engine = new SyncEngine({
    entityType: 'song', songs: acct.songs, outbox: acct.outbox,
    transport: { push: async (e) => answer(e), pull: async () => ({ changed: [], tombstoned: [], nextCursor: 'c' }) },
    cursor: { load: () => null, save: () => {} },
    ...songEngineCallbacks(notices, async (id) => {
      purged.push(id);
      await acct.songs.purgeLocal(id);
    }),
  });
  return { acct, engine, seen, purged };
}

afterEach(() => {
  vi.useRealTimers();
  setLockManagerForTests(undefined);
});

describe('song engine notices', () => {
  it('a create refused in a later push removes the song and shows the service message', async () => {
    const { acct, engine, seen, purged } = await engineWith((entries) => ({
      applied: [], conflicts: [],
      rejected: entries.map((e) => ({ seq: e.seq, entityId: e.entityId, code: 'FORBIDDEN', message: 'Song limit reached for this plan' })),
    }));
    await engine.create(song('s1'));
    await engine.flushNow();
    await vi.waitFor(() => expect(seen).toEqual([{ kind: 'info', message: 'Song limit reached for this plan' }]));
    expect(purged).toEqual(['s1']);
    expect(await acct.songs.get('s1')).toBeUndefined();
    expect(await acct.outbox.list()).toEqual([]);
    engine.stop();
  });

  it('a refused update keeps the song and says nothing', async () => {
    const { acct, engine, seen, purged } = await engineWith((entries) => ({
      applied: [], conflicts: [],
      rejected: entries.map((e) => ({ seq: e.seq, entityId: e.entityId, code: 'BAD_REQUEST', message: 'Title too long' })),
    }));
    await acct.songs.put(song('s2'), 'sync');
    await engine.update(song('s2', { lyrics: 'new' }));
    await engine.flushNow();
    expect(seen).toEqual([]);
    expect(purged).toEqual([]);
    expect((await acct.songs.get('s2'))?.lyrics).toBe('new');
    engine.stop();
  });

  it('a conflict names the song as the service stored it', async () => {
    const { acct, engine, seen } = await engineWith((entries) => ({
      applied: [], rejected: [],
      conflicts: entries.map((e) => ({ seq: e.seq, serverRecord: song(e.entityId, { title: 'Evening', updatedAt: '2026-02-01T00:00:00.000Z' }), pushApplied: true })),
    }));
    await acct.songs.put(song('s3'), 'sync');
    await engine.update(song('s3', { lyrics: 'mine' }));
    await engine.flushNow();
    expect(seen).toEqual([{ kind: 'info', message: conflictNotice('Evening') }]);
    expect(conflictNotice('Evening')).toBe('"Evening" changed elsewhere — both edits were saved. Open Version History to compare.');
    engine.stop();
  });
});

describe('sync failure notice', () => {
  it('shows at most once a minute, and never once the account has closed', () => {
    let now = 1_000_000;
    let open = true;
    const notices = new SongNotices(() => open, () => now);
    const seen: Notice[] = [];
    notices.subscribe((x) => seen.push(x));
    const { onSyncError } = songEngineCallbacks(notices, async () => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    onSyncError(new Error('offline'));
    now += 59_999;
    onSyncError(new Error('offline'));
    expect(seen).toEqual([{ kind: 'syncError', message: SYNC_FAILED_NOTICE }]);
    now += 1;
    onSyncError(new Error('offline'));
    expect(seen).toHaveLength(2);
    open = false;
    now += 120_000;
    onSyncError(new Error('offline'));
    expect(seen).toHaveLength(2);
  });

  it('a failure nobody was shown does not use up the minute', () => {
    let now = 0;
    const notices = new SongNotices(() => true, () => now);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    notices.syncFailed();
    const seen: Notice[] = [];
    notices.subscribe((x) => seen.push(x));
    now += 10;
    notices.syncFailed();
    expect(seen.map((x) => x.message)).toEqual([SYNC_FAILED_NOTICE]);
  });
});

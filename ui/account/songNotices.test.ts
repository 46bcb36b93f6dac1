import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setLockManagerForTests } from '../platform/locks';
import { OpenAccount, type OutboxEntry, type SongRecord } from './localDb';
import { addRecording, deleteRecordingsOfSongs, listRecordings, moveRecordings } from './recordings';
import {
  SongNotices, SYNC_FAILED_NOTICE, conflictNotice, createKeptAsCopyNotice, keptAsCopyNotice, keptLocallyNotice, songEngineCallbacks, type Notice,
} from './songNotices';
import { SyncEngine, type PushAnswer } from './syncEngine';

const T0 = '2026-01-01T00:00:00.000Z';
const song = (id: string, over: Partial<SongRecord> = {}): SongRecord => ({
  id, title: 'Morning', lyrics: 'la', createdAt: T0, updatedAt: T0, deletedAt: null, ...over,
});

let n = 0;
type Push = (entries: OutboxEntry[]) => Promise<PushAnswer>;
async function engineWith(...pushes: Push[]) {
  setLockManagerForTests(null);
  const acct = await OpenAccount.open(`notices${++n}`);
  const notices = new SongNotices(() => acct.isOpen);
  const seen: Notice[] = [];
  notices.subscribe((x) => seen.push(x));
  const purged: string[] = [];
  const moved: string[] = [];
  let i = 0;
  const engine = new SyncEngine({
    entityType: 'song', songs: acct.songs, outbox: acct.outbox,
    transport: { push: (e) => pushes[Math.min(i++, pushes.length - 1)]!(e), pull: async () => ({ changed: [], tombstoned: [], nextCursor: 'c' }) },
    cursor: { load: () => null, save: () => {} },
    newId: () => 'song_copy',
    retryFirstMs: 3_600_000,
    ...songEngineCallbacks(notices, {
      purgeSong: async (id) => {
        purged.push(id);
        await acct.songs.purgeLocal(id);
      },
      moveRecordings: async (from, to) => {
        await moveRecordings(from, to);
        moved.push(`${from}->${to}`);
      },
    }),
  });
  return { acct, engine, seen, purged, moved };
}

const refuse = (code: string, message: string): Push => async (entries) => ({
  applied: [], conflicts: [], rejected: entries.map((e) => ({ seq: e.seq, entityId: e.entityId, code, message })),
});
/** The service applied the push but its answer never arrived. */
const answerLost: Push = async () => {
  throw new TypeError('fetch failed');
};

afterEach(() => {
  vi.useRealTimers();
  setLockManagerForTests(undefined);
});

describe('song engine notices', () => {
  it('a create refused the only time it was sent removes the song and shows the service message', async () => {
    const { acct, engine, seen, purged } = await engineWith(refuse('FORBIDDEN', 'Song limit reached for this plan'));
    await engine.create(song('s1'));
    await engine.flushNow();
    await vi.waitFor(() => expect(seen).toEqual([{ kind: 'info', message: 'Song limit reached for this plan' }]));
    expect(purged).toEqual(['s1']);
    expect(await acct.songs.get('s1')).toBeUndefined();
    expect(await acct.outbox.list()).toEqual([]);
    engine.stop();
  });

  // A change the service may hold, or lost elsewhere, is never simply dropped.
  it.each([
    {
      name: 'a create refused after a send whose answer was lost (an edit followed) lives on as a copy',
      start: 'create', pushes: [answerLost, refuse('NOT_FOUND', 'Project not found.')],
      notice: createKeptAsCopyNotice('Morning', 'Project not found.'),
    },
    {
      name: 'an update of a song deleted for good elsewhere lives on as a copy',
      start: 'synced', pushes: [refuse('NOT_FOUND', 'Song not found.')], notice: keptAsCopyNotice('Morning'),
    },
    {
      name: 'an update of a song binned elsewhere lives on as a copy',
      start: 'synced', pushes: [refuse('CONFLICT', 'This song is in Recently Deleted. Restore it to keep editing.')], notice: keptAsCopyNotice('Morning'),
    },
  ] as const)('$name', async ({ start, pushes, notice }) => {
    const { acct, engine, seen, purged, moved } = await engineWith(...pushes);
    await deleteRecordingsOfSongs(['s2', 'song_copy']);
    if (start === 'create') {
      await engine.create(song('s2', { lyrics: 'first' }));
      await expect(engine.flushNow()).rejects.toThrow('fetch failed');
    } else {
      await acct.songs.put(song('s2', { lyrics: 'first' }), 'sync');
    }
    await addRecording({ id: `rec_${n}`, songId: 's2', label: 'take', blob: new Blob(['x']), duration: 1, createdAt: T0 });
    await engine.update(song('s2', { lyrics: 'the edit' }));
    while ((await acct.outbox.list()).some((e) => e.entityId === 's2')) await engine.flushNow();
    await vi.waitFor(() => expect(seen).toEqual([{ kind: 'info', message: notice }]));
    expect(purged).toEqual([]);
    expect(await acct.songs.get('song_copy')).toMatchObject({ title: 'Morning', lyrics: 'the edit', deletedAt: null, copyOf: 's2' });
    expect(await acct.songs.isDirty('song_copy')).toBe(true);
    expect((await acct.outbox.list()).map((e) => [e.entityId, e.op])).toEqual([['song_copy', 'create']]);
    // The original leaves the list, pointing at the copy; no pull can bring the edit back to life there.
    expect(await acct.songs.get('s2')).toMatchObject({ keptAs: 'song_copy', deletedAt: expect.any(String) });
    expect((await acct.songs.list()).map((s) => s.id)).toEqual(['song_copy']);
    expect(moved).toEqual(['s2->song_copy']);
    expect((await listRecordings('song_copy')).map((r) => r.label)).toEqual(['take']);
    engine.stop();
  });

  it('an edit the service will not take stays on this device, unsent and safe from pulls, and says why', async () => {
    const { acct, engine, seen, purged } = await engineWith(refuse('BAD_REQUEST', 'Title too long'));
    await acct.songs.put(song('s3'), 'sync');
    await engine.update(song('s3', { lyrics: 'new' }));
    await engine.flushNow();
    expect(seen).toEqual([{ kind: 'info', message: keptLocallyNotice('Morning', 'Title too long') }]);
    expect(purged).toEqual([]);
    expect(await acct.outbox.list()).toEqual([]);
    expect((await acct.songs.get('s3'))?.lyrics).toBe('new');
    expect(await acct.songs.applyServerSnapshot([song('s3', { lyrics: 'server' })], [])).toBe(1);
    engine.stop();
  });

  it('a conflict names the song as the service stored it', async () => {
    const { acct, engine, seen } = await engineWith(async (entries) => ({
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
    const { onSyncError } = songEngineCallbacks(notices, { purgeSong: async () => {} });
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

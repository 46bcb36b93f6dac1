import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setLockManagerForTests } from '../platform/locks';
import { OpenAccount } from '../account/localDb';
import { SyncEngine, type SyncTransport } from '../account/syncEngine';
import { createSaveHandler, CREATE_FAILED, type SaveHandlerDeps } from './saveHandler';
import { SongOperations, SongRejectedError, type Song } from './songs';
import { BLANK_TITLE_ERROR, SYNC_NOT_READY } from './songRules';

let n = 0;
async function setup(push: SyncTransport['push']) {
  setLockManagerForTests(null);
  const acct = await OpenAccount.open(`songs${++n}`);
  let cursor: string | null = null;
  const engine = new SyncEngine({
    entityType: 'song', songs: acct.songs, outbox: acct.outbox,
    transport: { push, pull: async () => ({ changed: [], tombstoned: [], nextCursor: 'c' }) },
    cursor: { load: () => cursor, save: (c) => (cursor = c) },
  });
  const deleted: string[] = [];
  const ops = new SongOperations({ songs: acct.songs, outbox: acct.outbox, engine, deleteRecordings: async (id) => void deleted.push(id) });
  return { acct, engine, ops, deleted };
}

const accept: SyncTransport['push'] = async (entries) => ({
  applied: entries.map((e) => ({ seq: e.seq, entityId: e.entityId, record: e.payload ? { ...e.payload, updatedAt: '2030-01-01T00:00:00.000Z' } : null })),
  conflicts: [], rejected: [],
});

afterEach(() => setLockManagerForTests(undefined));

describe('song operations', () => {
  it('a first save waits for the service and takes its time; updates queue with the old time as base', async () => {
    const { ops, acct, engine } = await setup(accept);
    const song = await ops.createSong({ title: 'A', lyrics: 'x', projectId: 'p1' });
    expect(song.projectIds).toEqual(['p1']);
    expect(song).not.toHaveProperty('initialProjectId');
    expect(song.updatedAt).toBe('2030-01-01T00:00:00.000Z');
    expect(await ops.isSyncPending(song.id)).toBe(false);
    await ops.updateSong(song.id, { lyrics: 'y' });
    const [entry] = await acct.outbox.list();
    expect(entry).toMatchObject({ op: 'update', entityId: song.id, baseUpdatedAt: '2030-01-01T00:00:00.000Z' });
    expect(await ops.isSyncPending(song.id)).toBe(true);
    expect((await ops.getSong(song.id))?.lyrics).toBe('y');
    engine.stop();
    await expect(ops.updateSong('song_missing', {})).rejects.toThrow('Song not found locally');
  });

  it('keeps an offline create queued, and purges a create the service refuses', async () => {
    const offline = await setup(async () => { throw new TypeError('Failed to fetch'); });
    const kept = await offline.ops.createSong({ title: 'Off', lyrics: '' });
    expect(await offline.ops.isSyncPending(kept.id)).toBe(true);
    offline.engine.stop();

    const refused = await setup(async (entries) => ({
      applied: [], conflicts: [], rejected: entries.map((e) => ({ seq: e.seq, entityId: e.entityId, code: 'FORBIDDEN', message: 'Song limit reached' })),
    }));
    const err = await refused.ops.createSong({ title: 'No', lyrics: '' }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(SongRejectedError);
    expect(err).toMatchObject({ code: 'FORBIDDEN', message: 'Song limit reached' });
    expect(await refused.acct.songs.list()).toEqual([]);
    expect(refused.deleted).toHaveLength(1);
    refused.engine.stop();
  });

  it('a save aimed at a song whose edit was kept as a copy lands in the copy', async () => {
    const { ops, acct, engine } = await setup(accept);
    const t = '2026-01-01T00:00:00.000Z';
    await acct.songs.put({ id: 'song_copy', title: 'Kept', lyrics: 'edit', createdAt: t, updatedAt: t, deletedAt: null, copyOf: 'song_gone' }, 'sync');
    await acct.songs.put({ id: 'song_gone', title: 'Kept', lyrics: 'edit', createdAt: t, updatedAt: t, deletedAt: t, keptAs: 'song_copy' }, 'sync');
    await ops.updateSong('song_gone', { lyrics: 'typed before the editor moved' });
    expect((await ops.getSong('song_copy'))?.lyrics).toBe('typed before the editor moved');
    expect((await ops.getSong('song_gone'))?.lyrics).toBe('edit');
    expect((await acct.outbox.list()).map((e) => [e.entityId, e.op])).toEqual([['song_copy', 'update']]);
    engine.stop();
  });

  it('refuses every operation before the engine has started', async () => {
    const { acct } = await setup(accept);
    const ops = new SongOperations({ songs: acct.songs, outbox: acct.outbox, engine: null, deleteRecordings: async () => {} });
    await expect(ops.createSong({ title: 'A', lyrics: '' })).rejects.toThrow(SYNC_NOT_READY);
    await expect(ops.deleteSong('x')).rejects.toThrow(SYNC_NOT_READY);
  });
});

describe('draft lifecycle through the save handler', () => {
  function handler(over: Partial<SaveHandlerDeps> = {}) {
    const state = { draft: true, saving: [] as boolean[], toasts: [] as string[], adopted: null as Song | null, words: [] as number[] };
    const deps: SaveHandlerDeps = {
      isDraft: () => state.draft,
      draftTemplate: () => '[Haiku]\n\n',
      storedLyrics: () => 'one two',
      createSong: async (input) => ({ id: 'song_new', ...input, createdAt: '', updatedAt: '', deletedAt: null, projectIds: [] }),
      updateSong: async () => {},
      setSaving: (s) => state.saving.push(s),
      adoptCreated: (s) => { state.adopted = s; state.draft = false; },
      toast: (k, m) => state.toasts.push(`${k}:${m}`),
      recordWords: (w) => state.words.push(w),
      ...over,
    };
    return { save: createSaveHandler(deps), state };
  }

  it('creates the song from the draft, then updates it on later saves', async () => {
    const { save, state } = handler();
    await save({ id: '__draft__', title: 'T', lyrics: '[Haiku]\nred sky falls\n' });
    expect(state.adopted?.id).toBe('song_new');
    expect(state.toasts).toEqual(['autoSave:Song saved']);
    await save({ id: 'song_new', title: 'T', lyrics: 'one two three' });
    expect(state.toasts.slice(1)).toEqual(['autoSave:Song saved', 'versionSaved:Changes recorded in version history']);
    expect(state.words).toEqual([3, 1]);
    expect(state.saving).toEqual([true, false, true, false]);
  });

  it('a failed create keeps the draft and says so; a blank title saves nothing', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { save, state } = handler({ createSong: () => Promise.reject(new Error('offline')) });
    await expect(save({ id: '__draft__', title: 'T', lyrics: 'four words never saved' })).rejects.toThrow('offline');
    expect(state.draft).toBe(true);
    // The writer will save again; these words count then, not twice.
    expect(state.words).toEqual([]);
    expect(state.toasts).toEqual([`info:${CREATE_FAILED}`]);
    expect(state.saving).toEqual([true, false]);
    await expect(save({ id: '__draft__', title: '  ', lyrics: '' })).rejects.toThrow(BLANK_TITLE_ERROR);
    expect(state.saving).toEqual([true, false]);
    spy.mockRestore();
  });

  it('a failed update counts no words', async () => {
    const { save, state } = handler({ updateSong: () => Promise.reject(new Error('quota exceeded')) });
    state.draft = false;
    await expect(save({ id: 'song_1', title: 'T', lyrics: 'one two three four' })).rejects.toThrow('quota exceeded');
    expect(state.words).toEqual([]);
  });
});

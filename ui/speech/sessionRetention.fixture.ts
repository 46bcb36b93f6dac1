// A signed-in account over real IndexedDB semantics for the tests of when
// takes end with the session: the real gate, prepared without the service.
import { expect, vi } from 'vitest';
import { AccountGate } from '../account/gate';
import type { SongRecord } from '../account/localDb';
import { setPreparationServices } from '../account/preparation';
import { addRecording, listRecordings } from '../account/recordings';
import { setLockManagerForTests } from '../platform/locks';
import { MemoryLockManager } from '../platform/memoryLocks';
import { currentBinding } from '../settings/binding';

const T0 = '2026-01-01T00:00:00.000Z';
export const song = (id: string, deletedAt: string | null = null): SongRecord => ({ id, title: id, lyrics: '', createdAt: T0, updatedAt: T0, deletedAt });
let takeNo = 0;
export const take = (songId: string) =>
  addRecording({ id: `rec_${Date.now()}_${takeNo++}`, songId, label: 'hum', blob: new Blob(['x'], { type: 'audio/wav' }), duration: 1, createdAt: T0 });
export const takesOf = async (ids: string[]) => Object.fromEntries(await Promise.all(ids.map(async (id) => [id, (await listRecordings(id)).length])));

/** A signed-in account with a live song, a soft-deleted one and a take on each; its preferences are the ones in force. */
export async function signedIn(opts: { dirty?: boolean } = {}) {
  setLockManagerForTests(new MemoryLockManager());
  setPreparationServices({
    sessionInfo: async () => null,
    classify: async (_t, ids) => ({ owned: [], foreign: [], unknown: ids }),
    createEngine: () => null,
  });
  const accountId = `acct-${crypto.randomUUID()}`;
  const ended: string[] = [];
  const gate = new AccountGate(accountId, { endSession: () => ended.push(accountId) });
  gate.start();
  await vi.waitFor(() => expect(gate.getPhase().name).toBe('ready'));
  const phase = gate.getPhase();
  if (phase.name !== 'ready') throw new Error('not ready');
  const prepared = phase.prepared;
  const live = `song_${crypto.randomUUID()}`;
  const binned = `song_${crypto.randomUUID()}`;
  await prepared.account.songs.put(song(live), opts.dirty ? 'local' : 'sync');
  await prepared.account.songs.put(song(binned, T0), 'sync');
  await take(live);
  await take(live);
  await take(binned);
  // Another account's song on this machine, and a take whose song is in no table here.
  const foreign = [`song_${crypto.randomUUID()}`, `song_${crypto.randomUUID()}`];
  for (const id of foreign) await take(id);
  return { gate, prepared, accountId, mine: [live, binned], foreign, ended };
}

export const keepRecordings = (keep: boolean) => currentBinding().store.updateSection('recording', { keepRecordingsAfterSession: keep });


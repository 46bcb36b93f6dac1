// When takes end with a sign-out: the real account gate over real IndexedDB
// semantics, with the song table or the recordings database hanging, and an
// open list failing after the deletion committed. The window's close is
// tested with its real parent in shell/windowClose.test.ts.
import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { accountDbName } from '../account/localDb';
import { setPreparationServices } from '../account/preparation';
import { onRecordingsChanged } from '../account/recordings';
import { setLockManagerForTests } from '../platform/locks';
import { currentBinding, holdPreferences } from '../settings/binding';
import { keepRecordings, signedIn, takesOf } from './sessionRetention.fixture';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  setPreparationServices(null);
  setLockManagerForTests(undefined);
});

/** Waits on real turns of the event loop: `vi.waitFor` would move the fake clock. */
async function until(condition: () => boolean): Promise<void> {
  for (let i = 0; !condition(); i++) {
    if (i > 10_000) throw new Error('condition never held');
    await new Promise((r) => setImmediate(r));
  }
}

async function databaseExists(name: string): Promise<boolean> {
  return (await indexedDB.databases()).some((d) => d.name === name);
}

describe('signing out', () => {
  it.each([
    { name: 'keeps every take with the setting on (the default)', setup: () => {}, dirty: false, gone: false, dbKept: false },
    { name: 'deletes the account’s takes with the setting off, with the database', setup: () => keepRecordings(false), dirty: false, gone: true, dbKept: false },
    { name: 'deletes them too when unsent changes keep the database', setup: () => keepRecordings(false), dirty: true, gone: true, dbKept: true },
    {
      name: 'keeps them when the preferences in force are another account’s',
      setup: () => {
        holdPreferences(`other-${crypto.randomUUID()}`);
        keepRecordings(false);
      },
      dirty: false,
      gone: false,
      dbKept: false,
    },
  ])('$name; other accounts’ takes stay', async ({ setup, dirty, gone, dbKept }) => {
    const a = await signedIn({ dirty });
    setup();
    await a.gate.signOut();
    expect(a.gate.getPhase().name).toBe('signed-out');
    expect(a.ended).toEqual([a.accountId]);
    expect(await takesOf(a.mine)).toEqual(Object.fromEntries(a.mine.map((id, i) => [id, gone ? 0 : i === 0 ? 2 : 1])));
    expect(await takesOf(a.foreign)).toEqual(Object.fromEntries(a.foreign.map((id) => [id, 1])));
    expect(await databaseExists(accountDbName(a.accountId))).toBe(dbKept);
  });

  it('an account wipe deletes the takes of all its songs whatever the setting', async () => {
    const a = await signedIn();
    expect(currentBinding().store.getSnapshot().recording.keepRecordingsAfterSession).toBe(true);
    await a.gate.wipeAndSignOut();
    expect(a.gate.getPhase().name).toBe('signed-out');
    expect(await takesOf(a.mine)).toEqual(Object.fromEntries(a.mine.map((id) => [id, 0])));
    expect(await takesOf(a.foreign)).toEqual(Object.fromEntries(a.foreign.map((id) => [id, 1])));
  });

  it('gives the song ids 2 s: a song table that hangs deletes nothing and the sign-out ends', async () => {
    const a = await signedIn();
    keepRecordings(false);
    let asked = false;
    a.prepared.account.songs.allIds = () => {
      asked = true;
      return new Promise(() => {});
    };
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const done = a.gate.signOut();
    await until(() => asked);
    await vi.advanceTimersByTimeAsync(1999);
    expect(a.ended).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(a.ended).toEqual([a.accountId]);
    expect(await takesOf(a.mine)).toEqual(Object.fromEntries(a.mine.map((id, i) => [id, i === 0 ? 2 : 1])));
  });

  it('gives the deletion 5 s: a recordings database that hangs is logged and the sign-out ends', async () => {
    const a = await signedIn();
    keepRecordings(false);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    // The index read inside the deletion's transaction never answers.
    let hung = false;
    const proto = globalThis.IDBIndex.prototype as unknown as Record<string, unknown>;
    const saved = { getAllKeys: proto.getAllKeys, openKeyCursor: proto.openKeyCursor };
    proto.getAllKeys = proto.openKeyCursor = function () {
      hung = true;
      return {} as IDBRequest;
    };
    try {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      const done = a.gate.signOut();
      await until(() => hung);
      await vi.advanceTimersByTimeAsync(4999);
      expect(a.ended).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      await done;
    } finally {
      Object.assign(proto, saved);
    }
    expect(a.ended).toEqual([a.accountId]);
    expect(errors).toHaveBeenCalledWith('[Recordings] deleting the recordings of 2 songs at sign-out failed', expect.objectContaining({ name: 'TimeoutError' }));
  });

  it('an open list that fails after the deletion committed is logged; the takes stay gone and the other lists hear of it', async () => {
    const a = await signedIn();
    keepRecordings(false);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    onRecordingsChanged(a.mine[0]!, () => {
      throw new Error('list unmounted mid-update');
    });
    const heard: string[] = [];
    onRecordingsChanged(a.mine[1]!, () => heard.push(a.mine[1]!));
    await a.gate.signOut();
    expect(a.gate.getPhase().name).toBe('signed-out');
    expect(await takesOf(a.mine)).toEqual(Object.fromEntries(a.mine.map((id) => [id, 0])));
    expect(heard).toEqual([a.mine[1]]);
    expect(errors).toHaveBeenCalledWith(`[Recordings] a list of song ${a.mine[0]} failed to take the change`, expect.any(Error));
    // A later sign-in finds nothing brought back.
    expect(await takesOf(a.mine)).toEqual(Object.fromEntries(a.mine.map((id) => [id, 0])));
  });
});


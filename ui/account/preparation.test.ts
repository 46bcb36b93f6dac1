// A preparation that fails after it opened the account's database must not keep
// it open: the window's "Try again" opens it afresh, and removing the local data
// would otherwise wait forever on a connection and a lock nobody holds a handle to.
import 'fake-indexeddb/auto';
import { afterEach, expect, it, vi } from 'vitest';
import { setLockManagerForTests } from '../platform/locks';
import { MemoryLockManager } from '../platform/memoryLocks';
import { deleteAccountDatabase } from './localDb';
import { acquirePreparation, setPreparationServices } from './preparation';

afterEach(() => {
  setPreparationServices(null);
  setLockManagerForTests(undefined);
  vi.restoreAllMocks();
});

it('a preparation that fails once the database is open closes it again', async () => {
  setLockManagerForTests(new MemoryLockManager());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  setPreparationServices({
    sessionInfo: async () => null,
    classify: async (_t, ids) => ({ owned: [], foreign: [], unknown: ids }),
    createEngine: () => {
      throw new Error('engine would not start');
    },
  });
  const accountId = `failing-${crypto.randomUUID()}`;
  const { preparation, release } = acquirePreparation(accountId);
  await expect(preparation.result).rejects.toThrow('engine would not start');
  release();
  await preparation.close();
  expect(await deleteAccountDatabase(accountId, false)).toBe('deleted');
});

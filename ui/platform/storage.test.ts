import { afterEach, describe, expect, it, vi } from 'vitest';
import { accountScopedKey, storageGet, storageRemove, storageSet } from './storage';
import { acquireLock, setLockManagerForTests, withExclusiveLock } from './locks';
import { MemoryLockManager } from './memoryLocks';

describe('safe storage', () => {
  afterEach(() => vi.restoreAllMocks());

  it('treats a throwing storage as empty and drops writes', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    vi.spyOn(Storage.prototype, 'removeItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    expect(storageGet('k')).toBeNull();
    expect(() => storageSet('k', 'v', 'session')).not.toThrow();
    expect(() => storageRemove('k')).not.toThrow();
  });

  it('scopes keys by account and refuses an empty id', () => {
    expect(accountScopedKey('songloft_preferences', 'u1')).toBe('songloft_preferences:u1');
    expect(() => accountScopedKey('x', '')).toThrow('accountScopedKey: accountId must be a non-empty string');
  });
});

describe('named locks', () => {
  afterEach(() => setLockManagerForTests(undefined));

  it('shares a shared lock and refuses an exclusive one while it is held', async () => {
    setLockManagerForTests(new MemoryLockManager());
    const a = await acquireLock('db', 'shared');
    const b = await acquireLock('db', 'shared');
    expect(a).not.toBeNull();
    expect(b).not.toBeNull();
    expect(await acquireLock('db', 'exclusive', { ifAvailable: true })).toBeNull();
    await a!.release();
    await b!.release();
    const c = await acquireLock('db', 'exclusive', { ifAvailable: true });
    expect(c).not.toBeNull();
    await c!.release();
  });

  it('serialises exclusive sections and runs unguarded without locks', async () => {
    setLockManagerForTests(new MemoryLockManager());
    const order: string[] = [];
    await Promise.all(
      ['a', 'b'].map((n) =>
        withExclusiveLock('m', async () => {
          order.push(`${n}+`);
          await new Promise((r) => setTimeout(r, 5));
          order.push(`${n}-`);
        }),
      ),
    );
    expect(order).toEqual(['a+', 'a-', 'b+', 'b-']);
    setLockManagerForTests(null);
    expect(await withExclusiveLock('m', async () => 7)).toBe(7);
  });
});

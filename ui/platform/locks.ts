// Named locks shared between windows of the same origin. Where the web view
// offers none, callers fall back to running unguarded, so every helper reports
// whether a lock is actually held rather than failing.

export type LockMode = 'shared' | 'exclusive';

interface LockManagerLike {
  request(
    name: string,
    options: { mode?: LockMode; ifAvailable?: boolean; signal?: AbortSignal },
    callback: (lock: unknown) => Promise<unknown> | unknown,
  ): Promise<unknown>;
}

let override: LockManagerLike | null | undefined;

/** Tests swap in a lock manager (or null for "no named locks"). */
export function setLockManagerForTests(manager: LockManagerLike | null | undefined): void {
  override = manager;
}

export function lockManager(): LockManagerLike | null {
  if (override !== undefined) return override;
  try {
    const locks = (globalThis.navigator as (Navigator & { locks?: LockManagerLike }) | undefined)?.locks;
    return locks && typeof locks.request === 'function' ? locks : null;
  } catch {
    return null;
  }
}

export function hasNamedLocks(): boolean {
  return lockManager() !== null;
}

/** A lock held until `release` is called. */
export interface HeldLock {
  /** Resolves once the lock is let go. Safe to call more than once. */
  release(): Promise<void>;
}

/**
 * Requests `name` in `mode` and keeps it until released. Resolves with the held
 * lock once granted; with `ifAvailable`, resolves null at once when another
 * holder prevents it. Rejects when the request itself fails or there are no
 * named locks.
 */
export function acquireLock(name: string, mode: LockMode, options: { ifAvailable?: boolean } = {}): Promise<HeldLock | null> {
  const locks = lockManager();
  if (!locks) return Promise.reject(new Error('Named locks are not available'));
  return new Promise<HeldLock | null>((resolve, reject) => {
    let letGo: () => void = () => {};
    const held = new Promise<void>((r) => {
      letGo = r;
    });
    let done: Promise<unknown> = Promise.resolve();
    const request = locks.request(name, { mode, ifAvailable: options.ifAvailable === true }, (lock) => {
      if (lock === null) {
        resolve(null);
        return undefined;
      }
      resolve({
        release: async () => {
          letGo();
          await done.catch(() => {});
        },
      });
      return held;
    });
    done = request;
    request.catch(reject);
  });
}

/** Runs `fn` under the exclusive lock `name`, or unguarded when locks are missing or the request fails. */
export async function withExclusiveLock<T>(name: string, fn: () => Promise<T>): Promise<T> {
  let lock: HeldLock | null = null;
  try {
    lock = await acquireLock(name, 'exclusive');
  } catch {
    lock = null;
  }
  try {
    return await fn();
  } finally {
    await lock?.release();
  }
}

// Browser storage that never throws. Private modes, quota limits and storage
// disabled by policy all surface as exceptions from the Web Storage API; the
// interface must keep working on them, so a failed read is "absent" and a
// failed write or removal is dropped.

export type StorageArea = 'local' | 'session';

function area(which: StorageArea): Storage | null {
  try {
    if (typeof window === 'undefined') return null;
    return which === 'local' ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

export function storageGet(key: string, which: StorageArea = 'local'): string | null {
  try {
    return area(which)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function storageSet(key: string, value: string, which: StorageArea = 'local'): void {
  try {
    area(which)?.setItem(key, value);
  } catch {
    // Quota or privacy mode: the in-memory state stays authoritative.
  }
}

export function storageRemove(key: string, which: StorageArea = 'local'): void {
  try {
    area(which)?.removeItem(key);
  } catch {
    // As for writes.
  }
}

/** All keys of one area; empty when the area cannot be read. */
export function storageKeys(which: StorageArea = 'local'): string[] {
  try {
    const s = area(which);
    if (!s) return [];
    const keys: string[] = [];
    for (let i = 0; i < s.length; i++) {
      const k = s.key(i);
      if (k !== null) keys.push(k);
    }
    return keys;
  } catch {
    return [];
  }
}

/**
 * Calls `callback` when another window changes `key` in local storage (the
 * browser raises the event only in the other windows). Returns the unsubscribe.
 */
export function onStorageKeyChange(key: string, callback: () => void): () => void {
  if (typeof window === 'undefined') return () => {};
  const handler = (e: StorageEvent) => {
    if (e.key === key || e.key === null) callback();
  };
  window.addEventListener('storage', handler);
  return () => window.removeEventListener('storage', handler);
}

/** Per-account form of a base key or database name: "{base}:{accountId}". */
export function accountScopedKey(base: string, accountId: string): string {
  if (typeof accountId !== 'string' || accountId.length === 0) {
    throw new Error('accountScopedKey: accountId must be a non-empty string');
  }
  return `${base}:${accountId}`;
}

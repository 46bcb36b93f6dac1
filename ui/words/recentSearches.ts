// The dictionary's recent searches, per account in browser storage. Storage
// never throws here: a broken value reads as no searches.
import { accountScopedKey, storageGet, storageSet } from '../platform/storage';

export const RECENT_BASE_KEY = 'songloft:rhyme:recent';
export const RECENT_KEPT = 15;
export const RECENT_MAX_CHARS = 100;

export const recentKey = (accountId: string) => accountScopedKey(RECENT_BASE_KEY, accountId);

export function parseRecent(raw: string | null): string[] {
  if (raw === null) return [];
  try {
    const v: unknown = JSON.parse(raw);
    if (!Array.isArray(v) || !v.every((x) => typeof x === 'string')) return [];
    return v.slice(0, RECENT_KEPT);
  } catch {
    return [];
  }
}

/** The query first, any entry equal to it ignoring case removed, 15 kept. */
export function pushRecent(list: readonly string[], query: string): string[] {
  const q = query.trim().slice(0, RECENT_MAX_CHARS);
  if (!q) return [...list];
  const lower = q.toLowerCase();
  return [q, ...list.filter((x) => x.toLowerCase() !== lower)].slice(0, RECENT_KEPT);
}

export function readRecent(accountId: string): string[] {
  return parseRecent(storageGet(recentKey(accountId)));
}

export function writeRecent(accountId: string, list: readonly string[]): void {
  storageSet(recentKey(accountId), JSON.stringify(list));
}

// Answers kept for repeated lookups, honouring the caller's cache preferences: a caller that
// turns caching off gets a fresh answer that is not stored, and a stored answer older than the
// caller's expiry is recomputed.
export interface CachePrefs { cacheResults?: boolean; cacheExpiryHours?: number }

export class AnswerCache {
  private readonly map = new Map<string, { at: number; value: unknown }>();
  constructor(private readonly max = 5000, private readonly now: () => number = Date.now) {}

  get size(): number { return this.map.size; }

  forget(key: string): void { this.map.delete(key); }

  remember<T>(key: string, prefs: CachePrefs | undefined, compute: () => T): T {
    if (prefs?.cacheResults === false) return compute();
    const maxAge = (prefs?.cacheExpiryHours ?? 24) * 3_600_000;
    const now = this.now();
    const hit = this.map.get(key);
    if (hit && now - hit.at < maxAge) {
      // Refresh its place so the least recently used answers leave first.
      this.map.delete(key);
      this.map.set(key, hit);
      return hit.value as T;
    }
    const value = compute();
    this.map.delete(key);
    this.map.set(key, { at: now, value });
    if (this.map.size > this.max) this.map.delete(this.map.keys().next().value!);
    return value;
  }
}

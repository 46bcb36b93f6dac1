/** Sliding-window counter of attempts per key; a success clears the account's key. */
export class FailureLimiter {
  private hits = new Map<string, number[]>();
  constructor(private windowMs: number, private now: () => number) {}

  count(key: string): number {
    const cutoff = this.now() - this.windowMs;
    const list = (this.hits.get(key) ?? []).filter((t) => t > cutoff);
    if (list.length) this.hits.set(key, list);
    else this.hits.delete(key);
    return list.length;
  }

  record(key: string): void {
    const list = this.hits.get(key) ?? [];
    list.push(this.now());
    this.hits.set(key, list);
  }

  /**
   * Counts one attempt against every key, unless any of them is already at its limit. Checking
   * and counting happen together, before the attempt is evaluated: attempts that arrive while
   * earlier ones are still being checked see those as counted and cannot slip past the limit.
   */
  admit(limits: ReadonlyArray<readonly [key: string, max: number]>): boolean {
    if (limits.some(([key, max]) => this.count(key) >= max)) return false;
    for (const [key] of limits) this.record(key);
    return true;
  }

  /** Takes back one counted attempt (one that turned out not to be a failure). */
  forgetOne(key: string): void {
    const list = this.hits.get(key);
    list?.pop();
    if (list && list.length === 0) this.hits.delete(key);
  }

  clear(key: string): void {
    this.hits.delete(key);
  }
}

/** Sliding-window counter of failures per key; a success clears the account's key. */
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

  clear(key: string): void {
    this.hits.delete(key);
  }
}

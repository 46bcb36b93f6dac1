// An in-process lock manager with the shared/exclusive semantics of the web
// platform's named locks. Tests use it to stand in for several windows in one
// process; nothing in the product depends on it.
import type { LockMode } from './locks';

interface Waiter {
  mode: LockMode;
  grant: () => void;
}

export class MemoryLockManager {
  private held = new Map<string, { mode: LockMode; count: number }>();
  private queues = new Map<string, Waiter[]>();

  request(
    name: string,
    options: { mode?: LockMode; ifAvailable?: boolean },
    callback: (lock: unknown) => Promise<unknown> | unknown,
  ): Promise<unknown> {
    const mode = options.mode ?? 'exclusive';
    const run = async () => {
      try {
        return await callback({ name, mode });
      } finally {
        this.releaseOne(name);
      }
    };
    if (this.grantable(name, mode)) {
      this.take(name, mode);
      return run();
    }
    if (options.ifAvailable) return Promise.resolve(callback(null));
    return new Promise((resolve, reject) => {
      const queue = this.queues.get(name) ?? [];
      queue.push({ mode, grant: () => run().then(resolve, reject) });
      this.queues.set(name, queue);
    });
  }

  /** Names currently held, with their mode (for assertions). */
  snapshot(): Record<string, LockMode> {
    return Object.fromEntries([...this.held].map(([k, v]) => [k, v.mode]));
  }

  private grantable(name: string, mode: LockMode): boolean {
    const cur = this.held.get(name);
    const queued = (this.queues.get(name) ?? []).length > 0;
    if (!cur) return !queued;
    return cur.mode === 'shared' && mode === 'shared' && !queued;
  }

  private take(name: string, mode: LockMode): void {
    const cur = this.held.get(name);
    if (cur) cur.count++;
    else this.held.set(name, { mode, count: 1 });
  }

  private releaseOne(name: string): void {
    const cur = this.held.get(name);
    if (!cur) return;
    cur.count--;
    if (cur.count > 0) return;
    this.held.delete(name);
    const queue = this.queues.get(name) ?? [];
    while (queue.length > 0) {
      const next = queue[0]!;
      const cur2 = this.held.get(name);
      if (cur2 && !(cur2.mode === 'shared' && next.mode === 'shared')) break;
      queue.shift();
      this.take(name, next.mode);
      next.grant();
      if (next.mode === 'exclusive') break;
    }
    if (queue.length === 0) this.queues.delete(name);
  }
}

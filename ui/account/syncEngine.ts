// Local-first song sync: every change is written to the local row at once and
// queued in the outbox; pushes send the outbox in order and settle the
// service's answer entry by entry; pulls apply remote changes by cursor.
//
// States per engine: idle | pushing (one push at a time). Outbox writes run
// strictly one after another through `serial`, so a change queued during a
// push never touches the entries that push is carrying.
import type { OutboxEntry, OutboxOp, OutboxStore, SongRecord, SongStore } from './localDb';

export interface Change {
  op: OutboxOp;
  entityId: string;
  payload: SongRecord | null;
  baseUpdatedAt: string | null;
}

export interface PushAnswer {
  applied: { seq: number; entityId: string; record: SongRecord | null }[];
  conflicts: { seq: number; serverRecord: SongRecord; pushApplied: boolean }[];
  rejected: { seq: number; entityId: string; code: string; message: string }[];
}

export interface PullAnswer {
  changed: SongRecord[];
  tombstoned: string[];
  nextCursor: string;
}

export interface SyncTransport {
  push(entries: OutboxEntry[]): Promise<PushAnswer>;
  pull(cursor: string | null): Promise<PullAnswer>;
}

export interface CursorStorage {
  load(): string | null;
  save(cursor: string): void;
}

export interface SyncEngineOptions {
  entityType: string;
  songs: SongStore;
  outbox: OutboxStore;
  transport: SyncTransport;
  cursor: CursorStorage;
  debounceMs?: number;
  now?: () => Date;
  onConflict?: (entityId: string, serverRecord: SongRecord) => void;
  onRejected?: (entityId: string, code: string, message: string, op: OutboxOp) => void;
  onSyncError?: (error: unknown) => void;
}

export class SyncEngine {
  private counter: number | null = null;
  private inFlight = new Set<number>();
  private pushing: Promise<PushAnswer | null> | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private stopped = false;
  private readonly o: Required<Omit<SyncEngineOptions, 'onConflict' | 'onRejected' | 'onSyncError'>> &
    Pick<SyncEngineOptions, 'onConflict' | 'onRejected' | 'onSyncError'>;

  constructor(options: SyncEngineOptions) {
    this.o = { debounceMs: 1500, now: () => new Date(), ...options };
  }

  /** Runs outbox work one step at a time, in call order. */
  private serial<T>(fn: () => Promise<T>): Promise<T> {
    const run = this.queue.then(fn, fn);
    this.queue = run.catch(() => {});
    return run;
  }

  private nowIso(): string {
    return this.o.now().toISOString();
  }

  // -------------------------------------------------------------------------
  // Local changes

  create(record: SongRecord): Promise<void> {
    return this.local(async () => {
      await this.o.songs.put(record, 'local');
      await this.enqueue({ op: 'create', entityId: record.id, payload: record, baseUpdatedAt: null });
    });
  }

  update(record: SongRecord): Promise<void> {
    return this.local(async () => {
      const base = (await this.o.songs.get(record.id))?.updatedAt ?? null;
      await this.o.songs.put(record, 'local');
      await this.enqueue({ op: 'update', entityId: record.id, payload: record, baseUpdatedAt: base });
    });
  }

  delete(id: string): Promise<void> {
    return this.local(async () => {
      const base = (await this.o.songs.get(id))?.updatedAt ?? null;
      await this.o.songs.softDelete(id, 'local');
      await this.enqueue({ op: 'delete', entityId: id, payload: null, baseUpdatedAt: base });
    });
  }

  private async local(fn: () => Promise<void>): Promise<void> {
    await this.serial(fn);
    this.scheduleFlush();
  }

  private scheduleFlush(): void {
    if (this.stopped) return;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.flushNow().catch((e) => this.o.onSyncError?.(e));
    }, this.o.debounceMs);
  }

  private async ensureCounter(entries: OutboxEntry[]): Promise<void> {
    if (this.counter !== null) return;
    this.counter = entries.reduce((max, e) => Math.max(max, e.seq), 0);
  }

  /** Coalesces `change` into the outbox; call only inside `serial`. */
  private async enqueue(change: Change, keep?: { seq: number; attempts: number; createdAt: string }): Promise<void> {
    const entries = await this.o.outbox.list();
    await this.ensureCounter(entries);
    let seq: number;
    if (keep) {
      seq = keep.seq;
    } else {
      this.counter = this.counter! + 1;
      seq = this.counter;
    }
    const next = this.coalesce(entries, change, seq, keep);
    await this.o.outbox.replaceAll(next);
    if (change.op === 'delete' && !next.some((e) => e.entityId === change.entityId)) {
      // A create and its delete cancelled out: the service never heard of the
      // song, so the local row has nothing left to tell it.
      const row = await this.o.songs.get(change.entityId);
      if (row && !entries.some((e) => this.inFlight.has(e.seq) && e.entityId === change.entityId)) {
        await this.o.songs.markSynced(change.entityId, row.updatedAt);
      }
    }
  }

  private coalesce(
    entries: OutboxEntry[],
    change: Change,
    seq: number,
    keep?: { attempts: number; createdAt: string },
  ): OutboxEntry[] {
    const mine = (e: OutboxEntry) => e.entityId === change.entityId;
    const inFlightEntry = entries.find((e) => mine(e) && this.inFlight.has(e.seq));
    const pending = entries.find((e) => mine(e) && !this.inFlight.has(e.seq));
    // A delete keeps a pending update ahead of it: the service files the song
    // in Recently Deleted as it stands, so the last edit must reach it first
    // or a restore would bring back an older text.
    const keepPending = change.op === 'delete' && pending?.op === 'update';
    const rest = keepPending ? entries : entries.filter((e) => e !== pending);

    if (change.op === 'delete' && pending?.op === 'create') return rest;
    if (change.op === 'update' && pending && (pending.op === 'create' || pending.op === 'update')) {
      const payload =
        pending.op === 'create' ? ({ ...(pending.payload ?? {}), ...(change.payload ?? {}) } as SongRecord) : change.payload;
      const merged: OutboxEntry = { ...pending, payload, baseUpdatedAt: pending.baseUpdatedAt ?? change.baseUpdatedAt };
      return entries.map((e) => (e === pending ? merged : e));
    }
    let base = change.baseUpdatedAt;
    if (inFlightEntry) base = inFlightEntry.op === 'create' ? null : (inFlightEntry.baseUpdatedAt ?? change.baseUpdatedAt);
    const entry: OutboxEntry = {
      seq,
      entityType: this.o.entityType,
      entityId: change.entityId,
      op: change.op,
      payload: change.op === 'delete' ? null : change.payload,
      baseUpdatedAt: base,
      attempts: keep?.attempts ?? 0,
      createdAt: keep?.createdAt ?? this.nowIso(),
    };
    return [...rest, entry].sort((a, b) => a.seq - b.seq);
  }

  // -------------------------------------------------------------------------
  // Pushing

  /** Pushes the outbox once; waits first for a push already running. */
  async flushNow(): Promise<PushAnswer | null> {
    while (this.pushing) await this.pushing.catch(() => {});
    const run = this.pushOnce();
    this.pushing = run;
    try {
      return await run;
    } finally {
      if (this.pushing === run) this.pushing = null;
    }
  }

  private async pushOnce(): Promise<PushAnswer | null> {
    const entries = await this.serial(async () => {
      const list = await this.o.outbox.list();
      this.inFlight = new Set(list.map((e) => e.seq));
      return list;
    });
    if (entries.length === 0) return null;
    const pushedIds = new Set(entries.map((e) => e.entityId));
    try {
      const answer = await this.o.transport.push(entries);
      await this.serial(() => this.settle(answer, entries));
      return answer;
    } finally {
      await this.serial(async () => {
        const pushedSeqs = this.inFlight;
        this.inFlight = new Set();
        await this.recoalesce(pushedIds, pushedSeqs);
      });
    }
  }

  private async settle(answer: PushAnswer, pushed: OutboxEntry[]): Promise<void> {
    let entries = await this.o.outbox.list();
    const bySeq = new Map(pushed.map((e) => [e.seq, e]));
    const take = (seq: number): OutboxEntry | undefined => {
      const entry = entries.find((e) => e.seq === seq) ?? bySeq.get(seq);
      entries = entries.filter((e) => e.seq !== seq);
      return entry;
    };
    const laterOf = (id: string) => entries.filter((e) => e.entityId === id);
    const rebase = (id: string, base: string) => {
      entries = entries.map((e) => (e.entityId === id ? { ...e, baseUpdatedAt: base } : e));
    };

    for (const a of answer.applied) {
      const entry = take(a.seq);
      const id = entry?.entityId ?? a.entityId;
      if (laterOf(id).length > 0) {
        if (a.record) rebase(id, a.record.updatedAt);
      } else if (a.record) {
        await this.o.songs.markSynced(id, a.record.updatedAt);
      } else {
        const row = await this.o.songs.get(id);
        if (row) await this.o.songs.markSynced(id, row.updatedAt);
      }
    }
    for (const c of answer.conflicts) {
      const entry = take(c.seq);
      const id = entry?.entityId ?? c.serverRecord.id;
      if (laterOf(id).length > 0) {
        if (c.pushApplied) {
          rebase(id, c.serverRecord.updatedAt);
          this.o.onConflict?.(id, c.serverRecord);
        }
      } else {
        await this.o.songs.put(c.serverRecord, 'sync');
        await this.o.songs.markSynced(id, c.serverRecord.updatedAt);
        this.o.onConflict?.(id, c.serverRecord);
      }
    }
    for (const r of answer.rejected) {
      const entry = take(r.seq);
      const id = entry?.entityId ?? r.entityId;
      const op = entry?.op ?? 'update';
      if (op === 'create') entries = entries.filter((e) => e.entityId !== id);
      if (op !== 'create' && laterOf(id).length > 0) {
        this.o.onRejected?.(id, r.code, r.message, op);
        continue;
      }
      const row = await this.o.songs.get(id);
      if (row) await this.o.songs.markSynced(id, entry?.baseUpdatedAt ?? row.updatedAt);
      this.o.onRejected?.(id, r.code, r.message, op);
    }
    await this.o.outbox.replaceAll(entries);
  }

  /** Entries queued during a push for its entities are queued again now that nothing is in flight. */
  private async recoalesce(entityIds: Set<string>, pushedSeqs: Set<number>): Promise<void> {
    const entries = await this.o.outbox.list();
    const requeue = entries.filter((e) => entityIds.has(e.entityId) && !pushedSeqs.has(e.seq));
    if (requeue.length === 0) return;
    await this.o.outbox.replaceAll(entries.filter((e) => !requeue.includes(e)));
    for (const e of requeue) {
      await this.enqueue(
        { op: e.op, entityId: e.entityId, payload: e.payload, baseUpdatedAt: e.baseUpdatedAt },
        { seq: e.seq, attempts: e.attempts, createdAt: e.createdAt },
      );
    }
  }

  // -------------------------------------------------------------------------
  // Pulling

  async reconcile(full = false): Promise<void> {
    const cursor = full ? null : this.o.cursor.load();
    const answer = await this.o.transport.pull(cursor);
    let skipped = await this.o.songs.applyServerSnapshot(answer.changed, answer.tombstoned);
    if (cursor === null) {
      // Everything the service holds was listed: a clean live row it did not
      // list was deleted there.
      const listed = new Set(answer.changed.map((r) => r.id));
      const dirty = new Set((await this.o.songs.listDirty()).map((r) => r.id));
      const gone = (await this.o.songs.list()).filter((r) => !listed.has(r.id) && !dirty.has(r.id)).map((r) => r.id);
      if (gone.length > 0) skipped += await this.o.songs.applyServerSnapshot([], gone);
    }
    if (skipped === 0) this.o.cursor.save(answer.nextCursor);
    await this.flushNow();
  }

  /** Full reconcile when the account becomes ready; its failure is left for the next trigger. */
  async start(): Promise<void> {
    this.stopped = false;
    await this.reconcile(true).catch(() => {});
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  /** Resolves once queued outbox writes have landed (tests and sign-out use it). */
  idle(): Promise<void> {
    return this.serial(async () => {});
  }
}

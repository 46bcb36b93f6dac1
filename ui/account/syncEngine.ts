// Local-first song sync: every change is written to the local row at once and
// queued in the outbox; pushes send the outbox in order and settle the
// service's answer entry by entry; pulls apply remote changes by cursor.
//
// States per engine: idle | pushing (one push at a time), and beside it
// healthy | waiting (the last attempt to reach the service failed; a back-off
// timer retries until one succeeds). Outbox writes run strictly one after
// another through `serial`, so a change queued during a push never touches
// the entries that push is carrying.
//
// An entry's `attempts` counts the pushes that carried it. Once a create has
// been sent, the service may hold the song even when no answer came back, so
// from then on nothing may treat the song as unknown to the service: later
// edits follow the create as updates, a delete is sent rather than cancelled,
// and a refusal never removes the song from this device.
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
  /** Entries that got no answer: the service may or may not have applied them, so they stay queued. */
  failed?: { seq: number; error: unknown }[];
}

/**
 * What became of a refused change:
 * - `discard`: a create refused the only time it was sent; the service never held the song.
 * - `copied`: the song is gone from the service (deleted or in Recently Deleted elsewhere);
 *   its content lives on as the new song `copyId`, queued as a create.
 * - `kept`: the service will not take this content; it stays on this device, unsent.
 * - `superseded`: a later change of the same song is queued and will settle it.
 * - `dropped`: the user had deleted the song here; nothing is left to keep.
 */
export type RefusalOutcome = 'discard' | 'copied' | 'kept' | 'superseded' | 'dropped';

export interface Refusal {
  outcome: RefusalOutcome;
  /** The song's title as the user last saved it. */
  title: string;
  copyId?: string;
}

export interface SyncStatus {
  /** The last attempt to reach the service failed and queued changes wait for a retry. */
  waiting: boolean;
}

/** Refusal codes that mean the song is no longer on the service. */
const GONE_CODES = new Set(['NOT_FOUND', 'CONFLICT']);
const RETRY_FIRST_MS = 2000;
const RETRY_MAX_MS = 60_000;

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
  /** First retry delay after a failure; it doubles up to `retryMaxMs`. */
  retryFirstMs?: number;
  retryMaxMs?: number;
  now?: () => Date;
  newId?: () => string;
  onConflict?: (entityId: string, serverRecord: SongRecord) => void;
  onRejected?: (entityId: string, code: string, message: string, op: OutboxOp, refusal: Refusal) => void;
  onSyncError?: (error: unknown) => void;
}

type Settlement =
  | { kind: 'applied'; seq: number; entityId: string; record: SongRecord | null }
  | { kind: 'conflict'; seq: number; serverRecord: SongRecord; pushApplied: boolean }
  | { kind: 'rejected'; seq: number; entityId: string; code: string; message: string };

export class SyncEngine {
  private counter: number | null = null;
  private inFlight = new Set<number>();
  private pushing: Promise<PushAnswer | null> | null = null;
  private queue: Promise<unknown> = Promise.resolve();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private retryTimer: ReturnType<typeof setTimeout> | undefined;
  private retryDelay = 0;
  /** A full reconcile failed (at start): the retry owes one before anything else. */
  private fullReconcileOwed = false;
  private status: SyncStatus = { waiting: false };
  private statusListeners = new Set<() => void>();
  private stopped = false;
  private readonly o: Required<Omit<SyncEngineOptions, 'onConflict' | 'onRejected' | 'onSyncError'>> &
    Pick<SyncEngineOptions, 'onConflict' | 'onRejected' | 'onSyncError'>;

  constructor(options: SyncEngineOptions) {
    this.o = {
      debounceMs: 1500,
      retryFirstMs: RETRY_FIRST_MS,
      retryMaxMs: RETRY_MAX_MS,
      now: () => new Date(),
      newId: () => `song_${crypto.randomUUID()}`,
      ...options,
    };
  }

  getStatus = (): SyncStatus => this.status;

  onStatus = (listener: () => void): (() => void) => {
    this.statusListeners.add(listener);
    return () => this.statusListeners.delete(listener);
  };

  private setWaiting(waiting: boolean): void {
    if (this.status.waiting === waiting) return;
    this.status = { waiting };
    for (const l of [...this.statusListeners]) l();
  }

  /**
   * A failed attempt: retry on a doubling timer, so changes made during an
   * outage reach the service once it is back without waiting for another edit.
   */
  private failed(): void {
    this.setWaiting(true);
    if (this.stopped) return;
    this.retryDelay = this.retryDelay === 0 ? this.o.retryFirstMs : Math.min(this.retryDelay * 2, this.o.retryMaxMs);
    this.cancelRetry();
    this.retryTimer = setTimeout(() => {
      this.retryTimer = undefined;
      // A retry that fails reschedules itself; the status line already says we are waiting.
      void this.retry().catch(() => {});
    }, this.retryDelay);
  }

  private succeeded(): void {
    this.retryDelay = 0;
    this.cancelRetry();
    this.setWaiting(false);
  }

  private cancelRetry(): void {
    if (this.retryTimer !== undefined) clearTimeout(this.retryTimer);
    this.retryTimer = undefined;
  }

  private retry(): Promise<unknown> {
    return this.fullReconcileOwed ? this.reconcile(true) : this.flushNow();
  }

  /** The network is back (the window's online event): try at once, from a fresh back-off. */
  async wake(): Promise<void> {
    if (this.stopped) return;
    this.retryDelay = 0;
    this.cancelRetry();
    await this.reconcile(this.fullReconcileOwed);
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
    entriesIn: OutboxEntry[],
    change: Change,
    seq: number,
    keep?: { attempts: number; createdAt: string },
  ): OutboxEntry[] {
    let entries = entriesIn;
    const mine = (e: OutboxEntry) => e.entityId === change.entityId;
    const inFlightEntry = entries.find((e) => mine(e) && this.inFlight.has(e.seq));
    const pendings = entries.filter((e) => mine(e) && !this.inFlight.has(e.seq));
    let pending = pendings[0];
    const sentCreate = pending?.op === 'create' && pending.attempts > 0 ? pending : undefined;
    if (sentCreate && change.op === 'delete') {
      // The service may hold the song: the delete must reach it.
      entries = entries.filter((e) => !pendings.includes(e));
      pending = undefined;
    } else if (sentCreate && change.op === 'update') {
      // A create the service may already hold cannot carry new content (a
      // repeat is answered with what it stored): the edit follows as an update.
      const after = pendings[1];
      if (after?.op === 'update') {
        const merged: OutboxEntry = { ...after, payload: change.payload };
        return entries.map((e) => (e === after ? merged : e));
      }
      const entry = this.newEntry(change, seq, null, keep);
      return [...entries, entry].sort((a, b) => a.seq - b.seq);
    }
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
    return [...rest, this.newEntry(change, seq, base, keep)].sort((a, b) => a.seq - b.seq);
  }

  private newEntry(change: Change, seq: number, base: string | null, keep?: { attempts: number; createdAt: string }): OutboxEntry {
    return {
      seq,
      entityType: this.o.entityType,
      entityId: change.entityId,
      op: change.op,
      payload: change.op === 'delete' ? null : change.payload,
      baseUpdatedAt: base,
      attempts: keep?.attempts ?? 0,
      createdAt: keep?.createdAt ?? this.nowIso(),
    };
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
      if (list.length === 0) return list;
      // Counted before sending: once a request may have left, the service may hold what it carried.
      const sent = list.map((e) => ({ ...e, attempts: e.attempts + 1 }));
      await this.o.outbox.replaceAll(sent);
      this.inFlight = new Set(sent.map((e) => e.seq));
      return sent;
    });
    if (entries.length === 0) {
      this.succeeded();
      return null;
    }
    const pushedIds = new Set(entries.map((e) => e.entityId));
    try {
      let answer: PushAnswer;
      try {
        answer = await this.o.transport.push(entries);
      } catch (e) {
        this.failed();
        throw e;
      }
      const copied = await this.serial(() => this.settle(answer, entries));
      // A copy made while settling is a new local change like any other.
      if (copied) this.scheduleFlush();
      if ((answer.failed?.length ?? 0) > 0) {
        this.failed();
        this.o.onSyncError?.(answer.failed![0]!.error);
      } else {
        this.succeeded();
      }
      return answer;
    } finally {
      await this.serial(async () => {
        const pushedSeqs = this.inFlight;
        this.inFlight = new Set();
        await this.recoalesce(pushedIds, pushedSeqs);
      });
    }
  }

  /** Applies a push answer; true when a refused change was kept as a new song. */
  private async settle(answer: PushAnswer, pushed: OutboxEntry[]): Promise<boolean> {
    let copied = false;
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

    // A song whose entry got no answer settles nothing after it: its later
    // answers would rebase or overwrite around a change of unknown fate.
    const unknown = new Set<string>();
    for (const f of answer.failed ?? []) {
      const e = bySeq.get(f.seq);
      if (e) unknown.add(e.entityId);
    }
    const idOf = (s: Settlement): string =>
      bySeq.get(s.seq)?.entityId ?? (s.kind === 'conflict' ? s.serverRecord.id : s.entityId);
    // In the order sent, so each answer sees exactly the entries that followed it.
    const settlements: Settlement[] = [
      ...answer.applied.map((a) => ({ kind: 'applied' as const, ...a })),
      ...answer.conflicts.map((c) => ({ kind: 'conflict' as const, ...c })),
      ...answer.rejected.map((r) => ({ kind: 'rejected' as const, ...r })),
    ].sort((a, b) => a.seq - b.seq);

    for (const s of settlements) {
      const id = idOf(s);
      if (unknown.has(id)) continue;
      const entry = take(s.seq);
      if (s.kind === 'applied') {
        if (laterOf(id).length > 0) {
          if (s.record) rebase(id, s.record.updatedAt);
        } else if (s.record) {
          await this.o.songs.markSynced(id, s.record.updatedAt);
        } else {
          const row = await this.o.songs.get(id);
          if (row) await this.o.songs.markSynced(id, row.updatedAt);
        }
      } else if (s.kind === 'conflict') {
        if (laterOf(id).length > 0) {
          if (s.pushApplied) {
            rebase(id, s.serverRecord.updatedAt);
            this.o.onConflict?.(id, s.serverRecord);
          }
        } else {
          await this.o.songs.put(s.serverRecord, 'sync');
          await this.o.songs.markSynced(id, s.serverRecord.updatedAt);
          this.o.onConflict?.(id, s.serverRecord);
        }
      } else {
        const op = entry?.op ?? 'update';
        const refusal = await this.refuse(id, s.code, entry, entries);
        entries = refusal.entries;
        if (refusal.refusal.outcome === 'copied') copied = true;
        this.o.onRejected?.(id, s.code, s.message, op, refusal.refusal);
      }
    }
    await this.o.outbox.replaceAll(entries);
    return copied;
  }

  /**
   * Decides what a refusal leaves behind. A song is removed only when the
   * service provably never held it; content the service lost elsewhere is
   * kept as a new song so the user's last words survive.
   */
  private async refuse(
    id: string,
    code: string,
    entry: OutboxEntry | undefined,
    entriesIn: OutboxEntry[],
  ): Promise<{ entries: OutboxEntry[]; refusal: Refusal }> {
    let entries = entriesIn;
    const op = entry?.op ?? 'update';
    const row = await this.o.songs.get(id);
    const title = row?.title ?? entry?.payload?.title ?? '';
    if (op !== 'create' && entries.some((e) => e.entityId === id)) {
      return { entries, refusal: { outcome: 'superseded', title } };
    }
    // Whatever a refused create was followed by cannot land either.
    if (op === 'create') entries = entries.filter((e) => e.entityId !== id);
    // A copy holds words that exist nowhere else, whatever its send count.
    const neverHeld = op === 'create' && (entry?.attempts ?? 1) <= 1 && !entry?.payload?.copyOf;
    if (neverHeld) {
      if (row) await this.o.songs.markSynced(id, entry?.baseUpdatedAt ?? row.updatedAt);
      return { entries, refusal: { outcome: 'discard', title } };
    }
    if (!row) return { entries, refusal: { outcome: 'dropped', title } };
    if (op === 'delete' || row.deletedAt !== null) {
      // The user deleted it: nothing to keep.
      await this.o.songs.markSynced(id, row.updatedAt);
      return { entries, refusal: { outcome: 'dropped', title } };
    }
    if (!GONE_CODES.has(code)) {
      // The service will not take this content. The row stays dirty so no
      // pull overwrites it; the next edit is sent again.
      return { entries, refusal: { outcome: 'kept', title } };
    }
    const copyId = this.o.newId();
    const now = this.nowIso();
    const { initialProjectId: _p, keptAs: _k, copyOf: _c, ...content } = row;
    void [_p, _k, _c];
    const copy: SongRecord = { ...content, id: copyId, createdAt: now, updatedAt: now, deletedAt: null, copyOf: id };
    await this.o.songs.put(copy, 'local');
    this.counter = Math.max(this.counter ?? 0, ...entries.map((e) => e.seq)) + 1;
    entries = [
      ...entries,
      this.newEntry({ op: 'create', entityId: copyId, payload: copy, baseUpdatedAt: null }, this.counter, null),
    ];
    // The original leaves the list as the service already has it: deleted.
    await this.o.songs.put({ ...row, keptAs: copyId, deletedAt: now }, 'sync');
    return { entries, refusal: { outcome: 'copied', title, copyId } };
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
    let answer: PullAnswer;
    try {
      answer = await this.o.transport.pull(cursor);
    } catch (e) {
      if (cursor === null) this.fullReconcileOwed = true;
      this.failed();
      throw e;
    }
    if (cursor === null) this.fullReconcileOwed = false;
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
    this.cancelRetry();
  }

  /** Resolves once queued outbox writes have landed (tests and sign-out use it). */
  idle(): Promise<void> {
    return this.serial(async () => {});
  }
}

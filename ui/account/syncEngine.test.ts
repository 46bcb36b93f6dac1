import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setLockManagerForTests } from '../platform/locks';
import { OpenAccount, type OutboxEntry, type SongRecord } from './localDb';
import { SyncEngine, type PullAnswer, type PushAnswer, type SyncEngineOptions, type SyncTransport } from './syncEngine';

let n = 0;
const T0 = '2026-01-01T00:00:00.000Z';
const song = (id: string, over: Partial<SongRecord> = {}): SongRecord => ({
  id, title: 'T', lyrics: '', createdAt: T0, updatedAt: T0, deletedAt: null, ...over,
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((r, j) => ((resolve = r), (reject = j)));
  return { promise, resolve, reject };
}

async function setup(transport: Partial<SyncTransport> = {}, options: Partial<SyncEngineOptions> = {}) {
  setLockManagerForTests(null);
  const acct = await OpenAccount.open(`eng${++n}`);
  let cursor: string | null = null;
  const pushes: OutboxEntry[][] = [];
  const conflicts: string[] = [];
  const rejected: string[] = [];
  const t: SyncTransport = {
    push: async (entries) => {
      pushes.push(entries);
      return { applied: entries.map((e) => ({ seq: e.seq, entityId: e.entityId, record: e.payload ? { ...e.payload, updatedAt: '2026-06-01T00:00:00.000Z' } : null })), conflicts: [], rejected: [] };
    },
    pull: async () => ({ changed: [], tombstoned: [], nextCursor: 'c' }),
    ...transport,
  };
  const engine = new SyncEngine({
    entityType: 'song', songs: acct.songs, outbox: acct.outbox, transport: t,
    cursor: { load: () => cursor, save: (c) => (cursor = c) },
    onConflict: (id) => conflicts.push(id),
    onRejected: (id, code) => rejected.push(`${id}:${code}`),
    ...options,
  });
  return { acct, engine, pushes, conflicts, rejected, cursor: () => cursor, setCursor: (c: string | null) => (cursor = c) };
}

afterEach(() => {
  vi.useRealTimers();
  setLockManagerForTests(undefined);
});

describe('queueing and coalescing', () => {
  it('numbers entries from 1 and cancels a create with its delete, sending nothing', async () => {
    const { acct, engine, pushes } = await setup();
    await engine.create(song('a'));
    expect((await acct.outbox.list()).map((e) => e.seq)).toEqual([1]);
    await engine.delete('a');
    expect(await acct.outbox.list()).toEqual([]);
    expect(await engine.flushNow()).toBeNull();
    expect(pushes).toEqual([]);
    engine.stop();
  });

  it('folds edits after a create into one create with the final fields, in one debounced push', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const { acct, engine, pushes } = await setup();
    await engine.create(song('a', { title: 'one' }));
    await vi.advanceTimersByTimeAsync(700);
    await engine.update(song('a', { title: 'two', lyrics: 'la' }));
    await vi.advanceTimersByTimeAsync(700);
    await engine.update(song('a', { title: 'three', lyrics: 'la la' }));
    await vi.advanceTimersByTimeAsync(1499);
    expect(pushes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    vi.useRealTimers();
    await vi.waitFor(() => expect(pushes).toHaveLength(1), { timeout: 3000 });
    await engine.idle();
    expect(pushes[0]).toHaveLength(1);
    expect(pushes[0]![0]).toMatchObject({ seq: 1, op: 'create', payload: { title: 'three', lyrics: 'la la' } });
    await vi.waitFor(async () => expect(await acct.outbox.list()).toEqual([]));
    expect(await acct.songs.listDirty()).toEqual([]);
    expect((await acct.songs.get('a'))?.updatedAt).toBe('2026-06-01T00:00:00.000Z');
  });

  it.each([
    ['update after update keeps the first seq and base, takes the new payload', ['update', 'update'], [{ seq: 1, op: 'update', baseUpdatedAt: T0, title: 'u2' }]],
    ['delete after update keeps the edit ahead of it, so the binned copy is the latest', ['update', 'delete'], [{ seq: 1, op: 'update', baseUpdatedAt: T0, title: 'u1' }, { seq: 2, op: 'delete', baseUpdatedAt: 'ROW' }]],
    ['update after delete queues after it', ['delete', 'update'], [{ seq: 2, op: 'update', baseUpdatedAt: 'ROW', title: 'u2' }]],
  ] as const)('%s', async (_n, ops, expected) => {
    const { acct, engine } = await setup();
    await acct.songs.put(song('s'), 'sync');
    let i = 0;
    // 'ROW' stands for the row's time just before the last change: the base that change was made on.
    let rowTime = '';
    for (const op of ops) {
      i++;
      rowTime = (await acct.songs.get('s'))!.updatedAt;
      if (op === 'update') await engine.update(song('s', { title: `u${i}`, updatedAt: `2026-01-0${i + 1}T00:00:00.000Z` }));
      else await engine.delete('s');
    }
    const out = await acct.outbox.list();
    expect(out.map((e) => ({ seq: e.seq, op: e.op, baseUpdatedAt: e.baseUpdatedAt, ...(e.payload ? { title: e.payload.title } : {}) }))).toEqual(
      expected.map((x) => ({ ...x, baseUpdatedAt: x.baseUpdatedAt === 'ROW' ? rowTime : x.baseUpdatedAt })),
    );
    engine.stop();
  });
});

describe('changes queued during a push', () => {
  it('leave the in-flight create alone and take the stored time as their base once it is applied', async () => {
    const gate = deferred<PushAnswer>();
    const { acct, engine, pushes } = await setup({
      push: async (entries) => {
        pushes.push(entries);
        return pushes.length === 1 ? gate.promise : { applied: entries.map((e) => ({ seq: e.seq, entityId: e.entityId, record: e.payload })), conflicts: [], rejected: [] };
      },
    });
    await engine.create(song('a', { title: 'v1' }));
    const first = engine.flushNow();
    await vi.waitFor(() => expect(pushes).toHaveLength(1));
    await engine.update(song('a', { title: 'v2', updatedAt: '2026-01-05T00:00:00.000Z' }));
    await engine.update(song('a', { title: 'v3', updatedAt: '2026-01-06T00:00:00.000Z' }));
    const during = await acct.outbox.list();
    expect(during.map((e) => [e.seq, e.op, e.payload?.title])).toEqual([
      [1, 'create', 'v1'],
      [2, 'update', 'v3'],
    ]);
    gate.resolve({ applied: [{ seq: 1, entityId: 'a', record: song('a', { title: 'v1', updatedAt: '2026-02-01T00:00:00.000Z' }) }], conflicts: [], rejected: [] });
    await first;
    const after = await acct.outbox.list();
    expect(after.map((e) => [e.seq, e.op, e.baseUpdatedAt])).toEqual([[2, 'update', '2026-02-01T00:00:00.000Z']]);
    expect(await acct.songs.listDirty()).toHaveLength(1);
    expect((await acct.songs.get('a'))?.title).toBe('v3');
    engine.stop();
  });

  it('keeps the outbox unchanged when the push fails as a whole', async () => {
    const { acct, engine } = await setup({ push: async () => { throw new TypeError('fetch failed'); } });
    await engine.create(song('a'));
    await expect(engine.flushNow()).rejects.toThrow('fetch failed');
    expect((await acct.outbox.list()).map((e) => e.seq)).toEqual([1]);
    engine.stop();
  });
});

describe('after a create was sent without an answer', () => {
  // The service may hold the song: it must hear of every later change.
  it.each([
    ['an edit follows it as an update without a base, and further edits fold into that update', ['update', 'update'], [['create', 'v0'], ['update', 'v2']]],
    ['a delete is sent instead of cancelling it', ['delete'], [['delete', undefined]]],
    ['a delete drops the pending edits too', ['update', 'delete'], [['delete', undefined]]],
  ] as const)('%s', async (_n, ops, expected) => {
    let lost = true;
    const { acct, engine } = await setup({
      push: async () => {
        if (lost) throw new TypeError('fetch failed');
        return { applied: [], conflicts: [], rejected: [] };
      },
    });
    await engine.create(song('a', { title: 'v0' }));
    await expect(engine.flushNow()).rejects.toThrow('fetch failed');
    let i = 0;
    for (const op of ops) {
      if (op === 'update') await engine.update(song('a', { title: `v${++i}` }));
      else await engine.delete('a');
    }
    const out = await acct.outbox.list();
    expect(out.map((e) => [e.op, e.payload?.title])).toEqual(expected);
    if (out[1]) expect(out[1].baseUpdatedAt).toBeNull();
    expect(await acct.songs.isDirty('a')).toBe(true);
    lost = false;
    engine.stop();
  });

  it('the edit survives a second lost answer and lands once the service answers', async () => {
    const stored = new Map<string, SongRecord>();
    let lose = 2;
    const { acct, engine } = await setup({
      push: async (entries) => {
        // The service applies each entry in order; a repeated create answers what it holds.
        const applied = entries.map((e) => {
          if (e.op === 'create' && !stored.has(e.entityId)) stored.set(e.entityId, { ...e.payload!, updatedAt: '2026-05-01T00:00:00.000Z' });
          if (e.op === 'update') stored.set(e.entityId, { ...e.payload!, updatedAt: '2026-05-02T00:00:00.000Z' });
          return { seq: e.seq, entityId: e.entityId, record: stored.get(e.entityId)! };
        });
        if (lose-- > 0) throw new TypeError('fetch failed');
        return { applied, conflicts: [], rejected: [] };
      },
    });
    await engine.create(song('a', { lyrics: 'first' }));
    await expect(engine.flushNow()).rejects.toThrow();
    await engine.update(song('a', { lyrics: 'second' }));
    await expect(engine.flushNow()).rejects.toThrow();
    await engine.flushNow();
    expect(stored.get('a')?.lyrics).toBe('second');
    expect(await acct.outbox.list()).toEqual([]);
    expect(await acct.songs.get('a')).toMatchObject({ lyrics: 'second', updatedAt: '2026-05-02T00:00:00.000Z' });
    expect(await acct.songs.isDirty('a')).toBe(false);
    engine.stop();
  });
});

describe('entries without an answer', () => {
  it('stay queued while the answered ones settle; later entries of the same song wait with them', async () => {
    const { acct, engine } = await setup({
      push: async (entries) => {
        const [a, b, b2] = entries;
        return {
          applied: [{ seq: a!.seq, entityId: 'a', record: { ...a!.payload!, updatedAt: '2026-07-01T00:00:00.000Z' } }, { seq: b2!.seq, entityId: 'b', record: null }],
          conflicts: [], rejected: [],
          failed: [{ seq: b!.seq, error: new TypeError('Missing result') }],
        };
      },
    });
    await acct.songs.put(song('a'), 'sync');
    await acct.songs.put(song('b'), 'sync');
    await engine.update(song('a', { title: 'A' }));
    await engine.update(song('b', { title: 'B' }));
    await engine.delete('b');
    const errors: unknown[] = [];
    (engine as unknown as { o: { onSyncError: (e: unknown) => void } }).o.onSyncError = (e) => errors.push(e);
    await engine.flushNow();
    expect((await acct.outbox.list()).map((e) => [e.entityId, e.op, e.attempts])).toEqual([['b', 'update', 1], ['b', 'delete', 1]]);
    expect(await acct.songs.get('a')).toMatchObject({ title: 'A', updatedAt: '2026-07-01T00:00:00.000Z' });
    expect(await acct.songs.isDirty('a')).toBe(false);
    expect(await acct.songs.isDirty('b')).toBe(true);
    expect(errors).toHaveLength(1);
    expect(engine.getStatus().waiting).toBe(true);
    engine.stop();
  });
});

describe('retrying after a failure', () => {
  // Short real delays: the engine's own timers must bring the changes over, with no edit or reload.
  const fast = { retryFirstMs: 10, retryMaxMs: 20 };

  it('retries on a doubling, capped timer until the service is back, then says so; stop ends the retries', async () => {
    let down = true;
    const tries: number[] = [];
    const { acct, engine } = await setup(
      {
        push: async (entries) => {
          tries.push(performance.now());
          if (down) throw new TypeError('fetch failed');
          return { applied: entries.map((e) => ({ seq: e.seq, entityId: e.entityId, record: e.payload })), conflicts: [], rejected: [] };
        },
      },
      fast,
    );
    const statuses: boolean[] = [];
    engine.onStatus(() => statuses.push(engine.getStatus().waiting));
    await engine.create(song('a'));
    await expect(engine.flushNow()).rejects.toThrow();
    await vi.waitFor(() => expect(tries.length).toBeGreaterThanOrEqual(6), { timeout: 3000 });
    const gaps = tries.slice(1, 6).map((t, i) => t - tries[i]!);
    // Timers never fire early, so each gap is at least its delay: 10, then the cap of 20.
    [10, 20, 20, 20, 20].forEach((min, i) => expect(gaps[i]).toBeGreaterThanOrEqual(min - 1));
    // Without the cap the fifth delay would be 160 ms.
    expect(gaps[4]).toBeLessThan(150);
    down = false;
    await vi.waitFor(async () => expect(await acct.outbox.list()).toEqual([]), { timeout: 3000 });
    expect(statuses).toEqual([true, false]);
    down = true;
    await engine.update(song('a', { title: 'b' }));
    await expect(engine.flushNow()).rejects.toThrow();
    engine.stop();
    const count = tries.length;
    await new Promise((r) => setTimeout(r, 100));
    expect(tries.length).toBe(count);
    expect(engine.getStatus().waiting).toBe(true);
  });

  it('the online event retries at once, from a fresh delay', async () => {
    let down = true;
    let tries = 0;
    const { acct, engine } = await setup(
      {
        push: async (entries) => {
          tries++;
          if (down) throw new TypeError('fetch failed');
          return { applied: entries.map((e) => ({ seq: e.seq, entityId: e.entityId, record: e.payload })), conflicts: [], rejected: [] };
        },
      },
      { retryFirstMs: 3_600_000 },
    );
    await engine.create(song('a'));
    await expect(engine.flushNow()).rejects.toThrow();
    down = false;
    await engine.wake();
    expect(tries).toBe(2);
    expect(await acct.outbox.list()).toEqual([]);
    expect(engine.getStatus().waiting).toBe(false);
    engine.stop();
  });

  it('a failed start owes a full reconcile, which the retry performs', async () => {
    const pulls: (string | null)[] = [];
    let down = true;
    const { engine, setCursor } = await setup(
      {
        pull: async (c) => {
          pulls.push(c);
          if (down) throw new TypeError('fetch failed');
          return { changed: [], tombstoned: [], nextCursor: 'c1' };
        },
      },
      fast,
    );
    setCursor('c0');
    await engine.start();
    expect(engine.getStatus().waiting).toBe(true);
    down = false;
    await vi.waitFor(() => expect(engine.getStatus().waiting).toBe(false), { timeout: 2000 });
    expect(pulls.slice(0, 2)).toEqual([null, null]);
    engine.stop();
  });
});

describe('settling', () => {
  async function withAnswer(answer: (entries: OutboxEntry[]) => PushAnswer) {
    const ctx = await setup({ push: async (e) => answer(e) });
    await ctx.acct.songs.put(song('s', { title: 'mine', updatedAt: '2026-01-02T00:00:00.000Z' }), 'sync');
    await ctx.engine.update(song('s', { title: 'mine2', updatedAt: '2026-01-03T00:00:00.000Z' }));
    return ctx;
  }
  const server = song('s', { title: 'theirs', updatedAt: '2026-03-01T00:00:00.000Z' });

  it('a conflict without later entries takes the server record and reports it', async () => {
    const ctx = await withAnswer((e) => ({ applied: [], conflicts: [{ seq: e[0]!.seq, serverRecord: server, pushApplied: false }], rejected: [] }));
    await ctx.engine.flushNow();
    expect(await ctx.acct.songs.get('s')).toMatchObject({ title: 'theirs', updatedAt: server.updatedAt });
    expect(await ctx.acct.songs.listDirty()).toEqual([]);
    expect(ctx.conflicts).toEqual(['s']);
  });

  it('a rejected update without later entries keeps local content dirty, so no pull overwrites it', async () => {
    const ctx = await withAnswer((e) => ({ applied: [], conflicts: [], rejected: [{ seq: e[0]!.seq, entityId: 's', code: 'BAD_REQUEST', message: 'no' }] }));
    await ctx.engine.flushNow();
    expect(await ctx.acct.songs.get('s')).toMatchObject({ title: 'mine2', updatedAt: '2026-01-03T00:00:00.000Z' });
    expect(await ctx.acct.songs.isDirty('s')).toBe(true);
    expect(await ctx.acct.outbox.list()).toEqual([]);
    expect(ctx.rejected).toEqual(['s:BAD_REQUEST']);
  });

  it.each([
    ['a conflict the service applied rebases the later edit and reports', 'conflict-applied', ['s'], [], '2026-03-01T00:00:00.000Z'],
    ['a conflict the service did not apply leaves the later edit as it was', 'conflict-kept', [], [], null],
    ['a rejection with a later edit only reports', 'rejected', [], ['s:BAD_REQUEST'], null],
  ] as const)('%s', async (_n, kind, conflictsWanted, rejectedWanted, laterBase) => {
    const gate = deferred<PushAnswer>();
    const ctx = await setup({ push: () => gate.promise });
    await ctx.acct.songs.put(song('s', { updatedAt: '2026-01-02T00:00:00.000Z' }), 'sync');
    await ctx.engine.update(song('s', { title: 'first', updatedAt: '2026-01-03T00:00:00.000Z' }));
    const flushing = ctx.engine.flushNow();
    await new Promise((r) => setTimeout(r, 10));
    await ctx.engine.update(song('s', { title: 'second', updatedAt: '2026-01-04T00:00:00.000Z' }));
    const server = song('s', { title: 'server', updatedAt: '2026-03-01T00:00:00.000Z' });
    gate.resolve(
      kind === 'rejected'
        ? { applied: [], conflicts: [], rejected: [{ seq: 1, entityId: 's', code: 'BAD_REQUEST', message: 'no' }] }
        : { applied: [], conflicts: [{ seq: 1, serverRecord: server, pushApplied: kind === 'conflict-applied' }], rejected: [] },
    );
    await flushing;
    const out = await ctx.acct.outbox.list();
    expect(out.map((e) => [e.seq, e.payload?.title])).toEqual([[2, 'second']]);
    if (laterBase) expect(out[0]!.baseUpdatedAt).toBe(laterBase);
    else expect(out[0]!.baseUpdatedAt).not.toBe('2026-03-01T00:00:00.000Z');
    expect(ctx.conflicts).toEqual(conflictsWanted);
    expect(ctx.rejected).toEqual(rejectedWanted);
    expect((await ctx.acct.songs.get('s'))?.title).toBe('second');
    ctx.engine.stop();
  });

  it('a rejected create drops the later entries of its song', async () => {
    const gate = deferred<PushAnswer>();
    const ctx = await setup({ push: () => gate.promise });
    await ctx.engine.create(song('n'));
    const flushing = ctx.engine.flushNow();
    await new Promise((r) => setTimeout(r, 10));
    await ctx.engine.update(song('n', { title: 'later' }));
    gate.resolve({ applied: [], conflicts: [], rejected: [{ seq: 1, entityId: 'n', code: 'CONFLICT', message: 'dup' }] });
    await flushing;
    expect(await ctx.acct.outbox.list()).toEqual([]);
    expect(ctx.rejected).toEqual(['n:CONFLICT']);
  });
});

describe('pulling', () => {
  it('holds the cursor while a dirty row was skipped, and advances once it is clean', async () => {
    const pulls: (string | null)[] = [];
    let answer: PullAnswer = { changed: [song('d', { title: 'server' })], tombstoned: [], nextCursor: 'c2' };
    const ctx = await setup({ pull: async (c) => (pulls.push(c), answer), push: async () => ({ applied: [], conflicts: [], rejected: [] }) });
    ctx.setCursor('c1');
    await ctx.acct.songs.put(song('d', { title: 'local' }), 'local');
    await ctx.engine.reconcile();
    expect(ctx.cursor()).toBe('c1');
    expect((await ctx.acct.songs.get('d'))?.title).toBe('local');
    await ctx.acct.songs.markSynced('d', T0);
    await ctx.engine.reconcile();
    expect(ctx.cursor()).toBe('c2');
    expect(pulls).toEqual(['c1', 'c1']);
    answer = { changed: [], tombstoned: [], nextCursor: 'c3' };
  });

  it('a full reconcile tombstones clean songs the service no longer lists but keeps dirty ones', async () => {
    const ctx = await setup({ pull: async () => ({ changed: [song('kept')], tombstoned: [], nextCursor: 'c9' }), push: async () => ({ applied: [], conflicts: [], rejected: [] }) });
    ctx.setCursor('old');
    await ctx.acct.songs.put(song('kept'), 'sync');
    await ctx.acct.songs.put(song('gone'), 'sync');
    await ctx.acct.songs.put(song('draft'), 'local');
    await ctx.engine.reconcile(true);
    expect((await ctx.acct.songs.list()).map((s) => s.id).sort()).toEqual(['draft', 'kept']);
    expect((await ctx.acct.songs.get('gone'))?.deletedAt).not.toBeNull();
    expect(ctx.cursor()).toBe('c9');
  });
});

import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLockManagerForTests } from '../platform/locks';
import { OpenAccount, QuarantineDatabase, type QuarantineRecord } from './localDb';
import { adoptQuarantined, classifyWithBudget, type Classification, type SessionAnswer } from './adoption';

const SIGNED_IN = Date.parse('2026-05-01T10:00:00Z');
const NOW = SIGNED_IN + 2 * 3600_000;
const session = (over: Partial<SessionAnswer> = {}): SessionAnswer => ({ userId: 'me', signedInAt: SIGNED_IN, serverNow: NOW, deviceNow: NOW, ...over });
const at = (ms: number) => new Date(ms).toISOString();

let n = 0;
function record(id: string, op: string, queuedAt: string, seq = 1, quarantinedAt = '2026-05-01T12:00:00.000Z'): QuarantineRecord {
  const payload = op === 'delete' ? null : { id, title: `legacy ${id}`, lyrics: '', createdAt: queuedAt, updatedAt: queuedAt, deletedAt: null };
  return {
    key: `legacy:song:${id}:${seq}:${queuedAt}`,
    source: 'legacy-unscoped',
    entityType: 'song',
    entityId: id,
    entry: { seq, entityType: 'song', entityId: id, op, payload, baseUpdatedAt: null, attempts: 0, createdAt: queuedAt },
    row: null,
    quarantinedAt,
  };
}

let q: QuarantineDatabase;
beforeEach(async () => {
  setLockManagerForTests(null);
  q = new QuarantineDatabase();
  await q.records.clear();
});
afterEach(() => {
  q.close();
  setLockManagerForTests(undefined);
});

async function run(records: QuarantineRecord[], classify: (t: 'project' | 'song', ids: string[]) => Promise<Classification>, s = session()) {
  await q.records.bulkPut(records);
  const account = await OpenAccount.open(`me${++n}`);
  const mine = { ...s, userId: s.userId === 'me' ? account.accountId : s.userId };
  const outcome = await adoptQuarantined({ account, quarantine: q, sessionInfo: async () => mine, sessionInfoAgain: async () => mine, classify });
  return { account, outcome };
}

const allUnknown = async (_t: string, ids: string[]): Promise<Classification> => ({ owned: [], foreign: [], unknown: ids });

describe('adoption verdicts', () => {
  it('strands a change queued 3 minutes after sign-in and classifies one queued an hour after', async () => {
    const classify = vi.fn(allUnknown);
    const { account, outcome } = await run(
      [record('song_early', 'create', at(SIGNED_IN + 3 * 60_000)), record('song_late', 'create', at(SIGNED_IN + 3600_000))],
      classify,
    );
    expect(classify).toHaveBeenCalledWith('song', ['song_late']);
    expect(outcome).toMatchObject({ adopted: 1, stranded: { 'queued-before-session': 1 }, later: 0, sessionChanged: false });
    expect((await q.records.toArray()).map((r) => [r.entityId, r.stranded])).toEqual([['song_early', 'queued-before-session']]);
    expect((await account.songs.get('song_late'))?.title).toBe('legacy song_late');
    expect((await account.outbox.list()).map((e) => e.seq)).toEqual([-1]);
  });

  it.each([
    ['a change from the future', record('f', 'update', at(NOW + 6 * 60_000)), 'queued-after-now'],
    ['an unparsable queue time', record('u', 'update', 'yesterday'), 'unknown-queue-time'],
    ['an over-long id', record('x'.repeat(129), 'update', at(NOW - 60_000)), 'invalid-id'],
    ['an unknown op', record('o', 'rename', at(NOW - 60_000)), 'no-op'],
  ])('strands %s locally', async (_n, rec, reason) => {
    const classify = vi.fn(allUnknown);
    const { outcome } = await run([rec], classify);
    expect(outcome.stranded).toEqual({ [reason]: 1 });
    expect(classify).not.toHaveBeenCalled();
  });

  it('keeps an update the service does not consider ours, and retries unclassified ids later', async () => {
    const { outcome } = await run(
      [record('theirs', 'update', at(NOW - 60_000)), record('lost', 'update', at(NOW - 60_000), 2)],
      async () => ({ owned: [], foreign: ['theirs'], unknown: [] }),
    );
    expect(outcome).toMatchObject({ adopted: 0, stranded: { 'server-disagrees': 1 }, later: 1 });
  });

  it('stops when the session belongs to someone else, and leaves everything for later without an answer', async () => {
    const changed = await run([record('a', 'create', at(NOW - 60_000))], allUnknown, session({ userId: 'other' }));
    expect(changed.outcome).toMatchObject({ sessionChanged: true, adopted: 0 });
    const account = await OpenAccount.open(`me${++n}`);
    const none = await adoptQuarantined({ account, quarantine: q, sessionInfo: async () => null, sessionInfoAgain: async () => null, classify: allUnknown });
    expect(none).toMatchObject({ later: 1, adopted: 0 });
    expect(await q.records.count()).toBe(1);
  });

  it.each([
    [4, [-3, -2, -1]],
    [-5, [-8, -7, -6]],
  ])('numbers three adopted entries below an outbox whose smallest seq is %i', async (smallest, expected) => {
    await q.records.bulkPut([1, 2, 3].map((i) => record(`s${i}`, 'create', at(NOW - 60_000), i)));
    const account = await OpenAccount.open(`me${++n}`);
    const mine = session({ userId: account.accountId });
    await account.outbox.append({ seq: smallest, entityType: 'song', entityId: 'other', op: 'update', payload: null, baseUpdatedAt: null, attempts: 0, createdAt: at(NOW) });
    await adoptQuarantined({ account, quarantine: q, sessionInfo: async () => mine, sessionInfoAgain: async () => mine, classify: allUnknown });
    const seqs = (await account.outbox.list()).filter((e) => e.entityId !== 'other').map((e) => [e.entityId, e.seq]);
    expect(seqs).toEqual([['s1', expected[0]], ['s2', expected[1]], ['s3', expected[2]]]);
  });
});

describe('classification budget', () => {
  it('classifies at most 1,500 ids of one type in three calls of 500', async () => {
    const ids = Array.from({ length: 1600 }, (_, i) => `song_${i}`);
    const classify = vi.fn(async (_t: 'project' | 'song', chunk: string[]) => ({ owned: chunk, foreign: [], unknown: ['song_1599'] }));
    const classes = await classifyWithBudget({ project: [], song: ids }, classify);
    expect(classify.mock.calls.map((c) => c[1].length)).toEqual([500, 500, 500]);
    expect(classes.get('song')!.size).toBe(1500);
    expect(classes.get('song')!.get('song_0')).toBe('owned');
    expect(classes.get('song')!.has('song_1599')).toBe(false);
  });

  it('gives no class to an id listed twice', async () => {
    const classes = await classifyWithBudget({ project: ['p'], song: [] }, async () => ({ owned: ['p'], foreign: ['p'], unknown: [] }));
    expect(classes.get('project')!.get('p')).toBeNull();
  });
});

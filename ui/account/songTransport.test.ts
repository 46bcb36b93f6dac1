import { describe, expect, it } from 'vitest';
import type { OutboxEntry } from './localDb';
import { TRPCClientError } from '@trpc/client';
import type { ServiceClient } from './serviceClient';
import { createSongTransport, pushBatches, queriesToRefresh } from './songTransport';

const T = '2026-01-01T00:00:00.000Z';
const entry = (op: OutboxEntry['op'], id: string, initialProjectId?: string): OutboxEntry => ({
  seq: 1, entityType: 'song', entityId: id, op, baseUpdatedAt: null, attempts: 0, createdAt: T,
  payload: op === 'delete' ? null : { id, title: 't', lyrics: '', createdAt: T, updatedAt: T, deletedAt: null, ...(initialProjectId ? { initialProjectId } : {}) },
});

describe('what a push makes stale', () => {
  it.each([
    ['an update: its versions only, not the whole song list', [entry('update', 's1')], [['song.listVersions', 's1']]],
    ['a create: the list and its versions', [entry('create', 's1')], [['song.list'], ['song.listVersions', 's1']]],
    [
      'a create into a project: that project and the project list too',
      [entry('create', 's1', 'p1')],
      [['song.list'], ['song.listVersions', 's1'], ['project.getById', 'p1'], ['project.list']],
    ],
    ['a delete: the list, projects and the trash', [entry('delete', 's1')], [['song.list'], ['project.list'], ['trash.list']]],
    ['each key once for several entries', [entry('delete', 's1'), entry('delete', 's2')], [['song.list'], ['project.list'], ['trash.list']]],
  ])('%s', (_name, entries, keys) => {
    expect(queriesToRefresh(entries)).toEqual(keys);
  });
});

describe('cutting a push into requests', () => {
  const withLyrics = (id: string, chars: number): OutboxEntry => {
    const e = entry('update', id);
    return { ...e, payload: { ...e.payload!, lyrics: 'x'.repeat(chars) } };
  };
  const ids = (batches: OutboxEntry[][]) => batches.map((b) => b.map((e) => e.entityId).join(''));
  it.each([
    ['nothing to send', [], 3, 10_000, []],
    ['by count, keeping the order', ['a', 'b', 'c', 'd', 'e', 'f', 'g'].map((id) => entry('delete', id)), 3, 10_000, ['abc', 'def', 'g']],
    ['by size', [withLyrics('a', 3000), withLyrics('b', 3000), withLyrics('c', 3000)], 100, 7000, ['ab', 'c']],
    ['an entry larger than a request still goes, alone', [withLyrics('a', 10), withLyrics('b', 50_000), withLyrics('c', 10)], 100, 7000, ['a', 'b', 'c']],
  ] as const)('%s', (_n, entries, maxEntries, maxChars, wanted) => {
    expect(ids(pushBatches([...entries], maxEntries, maxChars))).toEqual(wanted);
  });
});

describe('a push through the transport', () => {
  const coded = (code: string, message = code) => new TRPCClientError(message, { result: { error: { code: -32000, message, data: { code } } } } as never);
  const dto = (id: string) => ({ id, title: 't', lyrics: null, bpm: null, key: null, genre: null, metronomeSettings: null, createdAt: T, updatedAt: T, deletedAt: null });

  /** A client whose song calls answer from a table keyed by song id. */
  function clientAnswering(answers: Record<string, () => Promise<unknown>>) {
    const call = async (input: { id: string }) => answers[input.id]!();
    return { song: { create: { mutate: call }, update: { mutate: call }, delete: { mutate: call } } } as unknown as ServiceClient;
  }

  it.each([
    ['a delete that went to Recently Deleted keeps the recordings', async () => ({ id: 'd', trashed: true }), []],
    ['a delete the service purged removes the recordings', async () => ({ id: 'd', trashed: false }), ['d']],
    ['a delete of a song the service does not know counts as done and removes the recordings', async () => { throw coded('NOT_FOUND'); }, ['d']],
  ] as const)('%s', async (_n, answer, purgedWanted) => {
    const purged: string[] = [];
    const transport = createSongTransport(() => clientAnswering({ d: answer }), () => true, { purged: async (id) => void purged.push(id) });
    const result = await transport.push([entry('delete', 'd')]);
    expect(result.applied).toEqual([{ seq: 1, entityId: 'd', record: null }]);
    expect(purged).toEqual(purgedWanted);
  });

  it('keeps the answers of the calls that succeeded when one fails without a code or for a reason unrelated to it', async () => {
    const transport = createSongTransport(
      () =>
        clientAnswering({
          a: async () => dto('a'),
          b: async () => { throw new TypeError('Unable to transform response from server'); },
          c: async () => { throw coded('INTERNAL_SERVER_ERROR', 'database is locked'); },
          d: async () => { throw coded('BAD_REQUEST', 'Title too long'); },
        }),
      () => true,
    );
    const entries = ['a', 'b', 'c', 'd'].map((id, i) => ({ ...entry('update', id), seq: i + 1 }));
    const result = await transport.push(entries);
    expect(result.applied.map((a) => a.entityId)).toEqual(['a']);
    expect(result.failed?.map((f) => f.seq)).toEqual([2, 3]);
    expect(result.rejected).toEqual([{ seq: 4, entityId: 'd', code: 'BAD_REQUEST', message: 'Title too long' }]);
  });

  it('fails as a whole when nothing was answered', async () => {
    const down = async () => { throw new TypeError('fetch failed'); };
    const transport = createSongTransport(() => clientAnswering({ a: down, b: async () => { throw coded('UNAUTHORIZED'); } }), () => true);
    await expect(transport.push([entry('update', 'a'), { ...entry('update', 'b'), seq: 2 }])).rejects.toThrow('fetch failed');
  });
});

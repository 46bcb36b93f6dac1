import { describe, expect, it } from 'vitest';
import type { OutboxEntry } from './localDb';
import { queriesToRefresh } from './songTransport';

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

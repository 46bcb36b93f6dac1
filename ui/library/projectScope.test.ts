import { describe, expect, it } from 'vitest';
import type { SongRecord } from '../account/localDb';
import { filterByScope, joinProjectIds, scopeOptions, validScope, type ProjectSummary } from './projectScope';

const T = '2026-01-01T00:00:00.000Z';
const row = (id: string): SongRecord => ({ id, title: id, lyrics: '', createdAt: T, updatedAt: T, deletedAt: null });
const album: ProjectSummary = { id: 'p1', name: 'Album', cover: null };
const setlist: ProjectSummary = { id: 'p2', name: 'Setlist', cover: null };

describe('song list scope', () => {
  const songs = joinProjectIds([row('a'), row('b'), row('c')], new Map([['a', ['p1']], ['b', ['p1', 'p2']]]));

  it('joins membership by id; a song the service has not listed is in no project', () => {
    expect(songs.map((s) => s.projectIds)).toEqual([['p1'], ['p1', 'p2'], []]);
  });

  it.each([
    ['all', ['a', 'b', 'c']],
    ['unfiled', ['c']],
    [{ projectId: 'p1' }, ['a', 'b']],
    [{ projectId: 'p2' }, ['b']],
    [{ projectId: 'gone' }, []],
  ] as const)('scope %j keeps %j', (scope, ids) => {
    expect(filterByScope(songs, scope).map((s) => s.id)).toEqual(ids);
  });

  it('offers no picker without projects and "Unfiled" only when some song is in none', () => {
    expect(scopeOptions([], songs)).toEqual([]);
    expect(scopeOptions([album, setlist], songs).map((o) => o.label)).toEqual(['All songs', 'Album', 'Setlist', 'Unfiled']);
    const filed = songs.slice(0, 2);
    expect(scopeOptions([album, setlist], filed).map((o) => o.label)).toEqual(['All songs', 'Album', 'Setlist']);
  });

  it('a scope whose project or option is gone falls back to every song', () => {
    const options = scopeOptions([album], songs.slice(0, 2));
    expect(validScope({ projectId: 'p1' }, options)).toEqual({ projectId: 'p1' });
    expect(validScope({ projectId: 'p2' }, options)).toBe('all');
    expect(validScope('unfiled', options)).toBe('all');
  });
});

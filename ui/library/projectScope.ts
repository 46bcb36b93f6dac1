// Which songs "Your Songs" shows: all of them, those in no project, or those
// of one project. Project membership comes from the service's song list and
// is joined onto the local rows by id.
import type { SongRecord } from '../account/localDb';

export type ProjectScope = 'all' | 'unfiled' | { projectId: string };

export interface ProjectSummary {
  id: string;
  name: string;
  cover: { gradientFrom: string; gradientTo: string; angle: number } | null;
}

export interface ScopeOption {
  scope: ProjectScope;
  label: string;
  project?: ProjectSummary;
}

export type SongWithProjects = SongRecord & { projectIds: string[] };

/** A song the service has not listed yet (just created, or created offline) belongs to no project. */
export function joinProjectIds(songs: SongRecord[], projectIdsBySong: ReadonlyMap<string, string[]>): SongWithProjects[] {
  return songs.map((s) => ({ ...s, projectIds: projectIdsBySong.get(s.id) ?? [] }));
}

export function filterByScope(songs: SongWithProjects[], scope: ProjectScope): SongWithProjects[] {
  if (scope === 'all') return songs;
  if (scope === 'unfiled') return songs.filter((s) => s.projectIds.length === 0);
  return songs.filter((s) => s.projectIds.includes(scope.projectId));
}

/** No picker without projects; "Unfiled" only when some song is in no project. */
export function scopeOptions(projects: ProjectSummary[], songs: SongWithProjects[]): ScopeOption[] {
  if (projects.length === 0) return [];
  const options: ScopeOption[] = [{ scope: 'all', label: 'All songs' }];
  for (const p of projects) options.push({ scope: { projectId: p.id }, label: p.name, project: p });
  if (songs.some((s) => s.projectIds.length === 0)) options.push({ scope: 'unfiled', label: 'Unfiled' });
  return options;
}

export function sameScope(a: ProjectScope, b: ProjectScope): boolean {
  if (typeof a === 'string' || typeof b === 'string') return a === b;
  return a.projectId === b.projectId;
}

/** A scope whose project is gone (or whose option vanished) falls back to every song. */
export function validScope(scope: ProjectScope, options: ScopeOption[]): ProjectScope {
  if (scope === 'all') return scope;
  return options.some((o) => sameScope(o.scope, scope)) ? scope : 'all';
}

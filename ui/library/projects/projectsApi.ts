// Projects live on the service only; these calls and the answers' shapes are
// all the client knows of them. After every change the project, the project
// list and the song list (which carries each song's memberships and pins) are
// refreshed, even after a failure: a refusal usually means another device
// changed something first, and the views should show what is true now.
import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { PROJECT_DETAILS_QUERY, PROJECT_LIST_QUERY, SONG_LIST_QUERY, TRASH_QUERY, projectQuery } from '../../account/queryKeys';
import { errorCode, isNetworkFailure, queryClient, service } from '../../account/serviceClient';
import type { ProjectCover } from './cover';
import type { ProjectType } from './projectTypes';

export interface Project {
  id: string;
  name: string;
  type: string;
  description: string | null;
  targetCount: number | null;
  cover: ProjectCover | null;
  songCount: number;
  /** As the service sent it (ISO-8601); a stale write is refused against it. */
  updatedAt: string;
}

export interface ProjectMember {
  songId: string;
  title: string;
  lyrics: string;
  position: number;
  pinnedVersionId: string | null;
  pinnedVersion: { id: string; versionNumber: number; lyrics: string } | null;
}

export interface ProjectDetails extends Project {
  members: ProjectMember[];
}

/** What the project dialogs send; absent fields are left as they are. */
export interface ProjectFields {
  name?: string;
  type?: ProjectType;
  description?: string | null;
  targetCount?: number | null;
  cover?: ProjectCover | null;
}

const iso = (v: unknown): string => (v instanceof Date ? v.toISOString() : String(v));

function toProject(p: Record<string, unknown>): Project {
  return {
    id: String(p.id),
    name: String(p.name ?? ''),
    type: String(p.type ?? 'other'),
    description: typeof p.description === 'string' ? p.description : null,
    targetCount: typeof p.targetCount === 'number' ? p.targetCount : null,
    cover: (p.cover as ProjectCover | null | undefined) ?? null,
    songCount: typeof p.songCount === 'number' ? p.songCount : 0,
    updatedAt: iso(p.updatedAt),
  };
}

export async function listProjects(): Promise<Project[]> {
  return ((await service().project.list.query()) as Record<string, unknown>[]).map(toProject);
}

export async function getProject(id: string): Promise<ProjectDetails> {
  const r = (await service().project.getById.query({ id })) as Record<string, unknown> & { songs: { song: Record<string, unknown>; membership: Record<string, unknown> }[] };
  return {
    ...toProject(r),
    members: r.songs.map(({ song, membership }) => {
      const pv = membership.pinnedVersion as { id: string; versionNumber: number; lyrics: string } | undefined;
      return {
        songId: String(song.id),
        title: String(song.title ?? ''),
        lyrics: String(song.lyrics ?? ''),
        position: Number(membership.position),
        pinnedVersionId: (membership.pinnedVersionId as string | null) ?? null,
        pinnedVersion: pv ? { id: pv.id, versionNumber: pv.versionNumber, lyrics: pv.lyrics ?? '' } : null,
      };
    }),
  };
}

export interface SongLinks {
  projectIds: string[];
  projectLinks: { projectId: string; pinnedVersionId: string | null }[];
}

function refresh(projectId?: string, extra: readonly (readonly unknown[])[] = []): void {
  const keys = [PROJECT_LIST_QUERY, SONG_LIST_QUERY, projectId ? projectQuery(projectId) : PROJECT_DETAILS_QUERY, ...extra];
  for (const queryKey of keys) void queryClient.invalidateQueries({ queryKey });
}

async function refreshingAfter<T>(projectId: string | undefined, op: () => Promise<T>, extra?: readonly (readonly unknown[])[]): Promise<T> {
  try {
    return await op();
  } finally {
    refresh(projectId, extra);
  }
}

export function createProject(fields: ProjectFields & { name: string; type: ProjectType }): Promise<Project> {
  return refreshingAfter(undefined, async () => toProject((await service().project.create.mutate(fields)) as Record<string, unknown>));
}

export function updateProject(project: Pick<Project, 'id' | 'updatedAt'>, data: ProjectFields): Promise<Project> {
  return refreshingAfter(project.id, async () =>
    toProject((await service().project.update.mutate({ id: project.id, baseUpdatedAt: project.updatedAt, data })) as Record<string, unknown>),
  );
}

/** Whether the project went to Recently Deleted (false: the service purged it). */
export function deleteProject(id: string): Promise<boolean> {
  return refreshingAfter(id, async () => (await service().project.delete.mutate({ id })).trashed, [TRASH_QUERY]);
}

export function setProjectSongs(projectId: string, songIds: string[]): Promise<void> {
  return refreshingAfter(projectId, async () => void (await service().project.setSongs.mutate({ projectId, songIds })));
}

export function addSongToProject(projectId: string, songId: string): Promise<void> {
  return refreshingAfter(projectId, async () => void (await service().project.addSong.mutate({ projectId, songId })));
}

export function removeSongFromProject(projectId: string, songId: string): Promise<void> {
  return refreshingAfter(projectId, async () => void (await service().project.removeSong.mutate({ projectId, songId })));
}

export function reorderProject(projectId: string, orderedSongIds: string[]): Promise<void> {
  return refreshingAfter(projectId, async () => void (await service().project.reorder.mutate({ projectId, orderedSongIds })));
}

// ---------------------------------------------------------------------------
// What failures say

export const DUPLICATE_NAME_TEXT = 'A project with that name already exists.';
export const STALE_PROJECT_TEXT = 'This project was updated elsewhere — reopen it to see the latest changes before editing again.';
export const CREATE_FAILED_TEXT = 'Could not create the project. Please try again.';
export const UPDATE_FAILED_TEXT = 'Could not save changes. Please try again.';

export function createFailureText(e: unknown): string {
  return errorCode(e) === 'CONFLICT' ? DUPLICATE_NAME_TEXT : CREATE_FAILED_TEXT;
}

export function updateFailureText(e: unknown): string {
  if (errorCode(e) !== 'CONFLICT') return UPDATE_FAILED_TEXT;
  return e instanceof Error && e.message === 'DUPLICATE_NAME' ? DUPLICATE_NAME_TEXT : STALE_PROJECT_TEXT;
}

export function isStaleWrite(e: unknown): boolean {
  return errorCode(e) === 'CONFLICT' && !(e instanceof Error && e.message === 'DUPLICATE_NAME');
}

/** The service's own words for a refusal, else the fallback (also for a lost connection). */
export function failureText(e: unknown, fallback: string): string {
  if (isNetworkFailure(e)) return fallback;
  return e instanceof Error && e.message ? e.message : fallback;
}

// ---------------------------------------------------------------------------
// Queries

/** `fresh`: ask the service again on opening, since other devices change projects and nothing here would tell. */
export function useProjects({ fresh = false } = {}) {
  return useQuery({ queryKey: PROJECT_LIST_QUERY, queryFn: listProjects, ...(fresh ? { refetchOnMount: 'always' as const } : {}) });
}

/** Opening a project always asks for its latest state: "reopen it to see the latest changes" must hold. */
export function useProjectDetails(id: string) {
  return useQuery({ queryKey: projectQuery(id), queryFn: () => getProject(id), refetchOnMount: 'always' });
}

export interface SongProject extends Project {
  pinnedVersionId: string | null;
}

/** Every project, and those the song belongs to (with the version each pins), for the editor's strip and the history panel. */
export function useSongProjects(songId: string | null) {
  const projects = useProjects();
  // The same cache entry as the scope picker's song list. It carries every lyric, so
  // without projects (no membership to learn) it is not fetched at all.
  const links = useQuery({ queryKey: SONG_LIST_QUERY, queryFn: () => service().song.list.query(), enabled: songId !== null && (projects.data?.length ?? 0) > 0 });
  return useMemo(() => {
    const all = projects.data ?? [];
    const song = songId ? (links.data as { id: string; projectLinks?: SongLinks['projectLinks'] }[] | undefined)?.find((s) => s.id === songId) : undefined;
    const memberOf: SongProject[] = [];
    for (const l of song?.projectLinks ?? []) {
      const p = all.find((x) => x.id === l.projectId);
      if (p) memberOf.push({ ...p, pinnedVersionId: l.pinnedVersionId });
    }
    return {
      all,
      memberOf,
      loading: projects.isLoading || (links.isLoading && links.fetchStatus !== 'idle'),
      error: projects.error ?? links.error ?? null,
    };
  }, [projects.data, projects.isLoading, projects.error, links.data, links.isLoading, links.error, songId]);
}

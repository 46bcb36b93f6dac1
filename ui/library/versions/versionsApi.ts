// The service's side of version history: listing, restoring, deleting and
// pinning versions, and issuing or fetching their certificates. Every change
// refreshes whatever showed the old state, even after a failure, which most
// often means another device changed it first.
import { PROJECT_DETAILS_QUERY, PROJECT_LIST_QUERY, SONG_LIST_QUERY, songVersionsQuery } from '../../account/queryKeys';
import { isNetworkFailure, queryClient, service } from '../../account/serviceClient';
import { saveFile } from '../../platform/files';
import { CERTIFICATES_QUERY } from '../certificates';
import { certificateFileName, certificateFileText } from './certificateFileName';

export interface SongVersion {
  id: string;
  versionNumber: number;
  lyrics: string;
  createdAt: string;
  timestampedAt: string | null;
  pinnedInProjects: { projectId: string; projectName: string }[];
  summary: { addedLines: number; removedLines: number } | null;
}

export interface VersionPage {
  items: SongVersion[];
  hasMore: boolean;
}

export const VERSION_PAGE = 20;
export const VERSION_LIMIT_MAX = 100;

const iso = (v: unknown): string => (v instanceof Date ? v.toISOString() : String(v));

export async function listVersions(songId: string, limit: number): Promise<VersionPage> {
  const r = (await service().song.listVersions.query({ songId, limit })) as { items: Record<string, unknown>[]; hasMore: boolean };
  return {
    hasMore: r.hasMore,
    items: r.items.map((v) => {
      const s = (v.changes as { summary?: { addedLines?: unknown; removedLines?: unknown } } | undefined)?.summary;
      return {
        id: String(v.id),
        versionNumber: Number(v.versionNumber),
        lyrics: String(v.lyrics ?? ''),
        createdAt: iso(v.createdAt),
        timestampedAt: v.timestampedAt === null || v.timestampedAt === undefined ? null : iso(v.timestampedAt),
        pinnedInProjects: (v.pinnedInProjects as SongVersion['pinnedInProjects'] | undefined) ?? [],
        summary: s && typeof s.addedLines === 'number' && typeof s.removedLines === 'number' ? { addedLines: s.addedLines, removedLines: s.removedLines } : null,
      };
    }),
  };
}

/**
 * The text an action's failure shows: the service's own words when it gave
 * some, else the action's fallback (which is also what a lost connection
 * shows, since a transport message such as "Failed to fetch" explains nothing).
 */
export function failureText(e: unknown, fallback: string): string {
  if (isNetworkFailure(e)) return fallback;
  return e instanceof Error && e.message ? e.message : fallback;
}

function refresh(keys: readonly (readonly unknown[])[]): void {
  for (const queryKey of keys) void queryClient.invalidateQueries({ queryKey });
}

async function refreshingAfter<T>(keys: readonly (readonly unknown[])[], op: () => Promise<T>): Promise<T> {
  try {
    return await op();
  } finally {
    refresh(keys);
  }
}

/** Restores on the service, then pulls the song so the editor adopts the restored lyrics. */
export async function restoreVersion(songId: string, versionNumber: number, pull: () => Promise<void>): Promise<void> {
  await refreshingAfter([songVersionsQuery(songId), SONG_LIST_QUERY], () => service().song.restoreVersion.mutate({ songId, versionNumber }));
  await pull();
}

export function deleteVersion(songId: string, versionNumber: number): Promise<void> {
  return refreshingAfter([songVersionsQuery(songId), PROJECT_LIST_QUERY, PROJECT_DETAILS_QUERY, SONG_LIST_QUERY], async () => {
    await service().song.deleteVersion.mutate({ songId, versionNumber });
  });
}

export function setPinnedVersion(projectId: string, songId: string, versionId: string | null): Promise<void> {
  return refreshingAfter([songVersionsQuery(songId), PROJECT_LIST_QUERY, PROJECT_DETAILS_QUERY, SONG_LIST_QUERY], async () => {
    await service().project.setPinnedVersion.mutate({ projectId, songId, versionId });
  });
}

export const CERTIFICATE_FILTER = { name: 'Songloft Zez Timestamp Certificate', extensions: ['spts'] };

interface Certificate {
  payload?: { title?: unknown };
  timestamp?: { genTime?: unknown };
}

/** Writes the certificate as its own file. True when written, false when the writer cancelled. */
export function saveCertificate(certificate: unknown): Promise<boolean> {
  const c = certificate as Certificate;
  const name = certificateFileName(String(c.payload?.title ?? ''), String(c.timestamp?.genTime ?? ''));
  return saveFile(certificateFileText(certificate), name, CERTIFICATE_FILTER);
}

export function createCertificate(songId: string, versionId: string): Promise<unknown> {
  return refreshingAfter([songVersionsQuery(songId), CERTIFICATES_QUERY], async () => {
    const r = (await service().timestamp.create.mutate({ songId, versionId })) as { certificate: unknown };
    return r.certificate;
  });
}

export async function fetchCertificate(id: string): Promise<unknown> {
  const r = (await service().timestamp.get.query({ id })) as { certificate: unknown };
  return r.certificate;
}

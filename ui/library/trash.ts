// Recently Deleted lives on the service; these calls keep local recordings in
// step with what it purges.
import { PROJECT_DETAILS_QUERY, PROJECT_LIST_QUERY, SONG_LIST_QUERY, TRASH_QUERY } from '../account/queryKeys';
import { deleteRecordingsOfSong } from '../account/recordings';
import { queryClient, service } from '../account/serviceClient';

export interface TrashItem {
  type: 'song' | 'project';
  id: string;
  name: string;
  deletedAt: string;
  purgesAt: string | null;
  songCount?: number;
}

const iso = (v: unknown): string => (v instanceof Date ? v.toISOString() : String(v));

export async function listTrash(): Promise<{ items: TrashItem[]; count: number }> {
  const r = (await service().trash.list.query()) as { items: Record<string, unknown>[]; count: number };
  return {
    count: r.count,
    items: r.items.map((i) => ({
      type: i.type as TrashItem['type'],
      id: String(i.id),
      name: String(i.name ?? ''),
      deletedAt: iso(i.deletedAt),
      purgesAt: i.purgesAt === null || i.purgesAt === undefined ? null : iso(i.purgesAt),
      songCount: typeof i.songCount === 'number' ? i.songCount : undefined,
    })),
  };
}

/**
 * Every trash operation changes what the song list, the project list (the
 * scope picker) and the project details show; refresh them even after a
 * failure, which usually means the item had already changed elsewhere.
 */
async function refreshingAfter(op: () => Promise<void>): Promise<void> {
  try {
    await op();
  } finally {
    for (const queryKey of [TRASH_QUERY, SONG_LIST_QUERY, PROJECT_LIST_QUERY, PROJECT_DETAILS_QUERY]) {
      void queryClient.invalidateQueries({ queryKey });
    }
  }
}

// The service has purged these songs by now: a local clean-up that fails is
// logged per song and must not report the purge itself as failed.
async function cleanUpRecordings(songIds: string[]): Promise<void> {
  for (const id of songIds) await deleteRecordingsOfSong(id);
}

export function restoreItem(item: TrashItem): Promise<void> {
  return refreshingAfter(async () => {
    if (item.type === 'song') await service().trash.restoreSong.mutate({ id: item.id });
    else await service().trash.restoreProject.mutate({ id: item.id });
  });
}

export function purgeItem(item: TrashItem): Promise<void> {
  return refreshingAfter(async () => {
    if (item.type === 'song') {
      await service().trash.purgeSong.mutate({ id: item.id });
      await cleanUpRecordings([item.id]);
    } else {
      await service().trash.purgeProject.mutate({ id: item.id });
    }
  });
}

export function emptyTrash(): Promise<void> {
  return refreshingAfter(async () => {
    const r = await service().trash.empty.mutate();
    await cleanUpRecordings(r.purgedSongIds);
  });
}

/** The once-per-start sweep; answers whether anything went. */
export async function purgeExpiredTrash(): Promise<boolean> {
  try {
    const r = await service().trash.purgeExpired.mutate();
    await cleanUpRecordings(r.purgedSongIds);
    return r.purged > 0;
  } catch (e) {
    console.error('Trash sweep failed', e);
    return false;
  }
}

export const trashFailureText = (e: unknown): string => {
  const m = (e as { message?: unknown } | null)?.message;
  return typeof m === 'string' && m !== '' ? m : 'Something went wrong. Try again.';
};

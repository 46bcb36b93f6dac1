// Recently Deleted lives on the service; these calls keep local recordings in
// step with what it purges.
import { deleteRecordingsOfSongs } from '../account/recordings';
import { service } from '../account/serviceClient';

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

export async function restoreItem(item: TrashItem): Promise<void> {
  if (item.type === 'song') await service().trash.restoreSong.mutate({ id: item.id });
  else await service().trash.restoreProject.mutate({ id: item.id });
}

export async function purgeItem(item: TrashItem): Promise<void> {
  if (item.type === 'song') {
    await service().trash.purgeSong.mutate({ id: item.id });
    await deleteRecordingsOfSongs([item.id]);
  } else {
    await service().trash.purgeProject.mutate({ id: item.id });
  }
}

export async function emptyTrash(): Promise<void> {
  const r = await service().trash.empty.mutate();
  await deleteRecordingsOfSongs(r.purgedSongIds);
}

/** The once-per-start sweep; answers whether anything went. */
export async function purgeExpiredTrash(): Promise<boolean> {
  try {
    const r = await service().trash.purgeExpired.mutate();
    await deleteRecordingsOfSongs(r.purgedSongIds);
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

// Recently Deleted against the real service: after each operation, the lists
// that views keep in the query cache show the change without waiting out
// their freshness.
import 'fake-indexeddb/auto';
import { QueryObserver } from '@tanstack/react-query';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { PROJECT_LIST_QUERY, SONG_LIST_QUERY } from '../account/queryKeys';
import { addRecording, listRecordings } from '../account/recordings';
import { createServiceClient, queryClient, service, setServiceClient, setToken, type ServiceClient } from '../account/serviceClient';
import { startService, type RunningService } from '../account/testing/serviceProcess';
import { emptyTrash, purgeItem, restoreItem } from './trash';

let svc: RunningService;
let client: ServiceClient;

beforeAll(async () => {
  svc = await startService();
  client = createServiceClient({ url: `${svc.url}/api/trpc` });
  setServiceClient(client);
  await svc.register('trash@example.test', 'a good long password');
  setToken((await client.auth.login.mutate({ email: 'trash@example.test', password: 'a good long password' })).token);
}, 60_000);

afterAll(async () => {
  queryClient.clear();
  setServiceClient(null);
  setToken(null);
  await svc?.close();
});

/** A view's subscription to a cached list, as the scope picker and song list hold them. */
function watch(queryKey: readonly string[], queryFn: () => Promise<unknown>) {
  const observer = new QueryObserver(queryClient, { queryKey, queryFn });
  const stop = observer.subscribe(() => {});
  const ids = () => ((observer.getCurrentResult().data ?? []) as { id: string }[]).map((x) => x.id);
  return { observer, stop, ids };
}

describe('trash operations refresh the cached lists', () => {
  it.each([
    {
      name: 'a restored project is back in the project list at once',
      key: PROJECT_LIST_QUERY,
      list: () => service().project.list.query(),
      make: async () => (await client.project.create.mutate({ name: `Album ${Date.now()}`, type: 'album' })).id,
      remove: (id: string) => client.project.delete.mutate({ id }),
      type: 'project' as const,
    },
    {
      name: 'a restored song is back in the song list at once',
      key: SONG_LIST_QUERY,
      list: () => service().song.list.query(),
      make: async () => {
        const id = `song_${crypto.randomUUID()}`;
        await client.song.create.mutate({ id, title: 'Back again', lyrics: 'la' });
        return id;
      },
      remove: (id: string) => client.song.delete.mutate({ id }),
      type: 'song' as const,
    },
  ])('$name', async ({ key, list, make, remove, type }) => {
    const id = await make();
    await remove(id);
    const view = watch(key, list);
    await expect.poll(() => view.observer.getCurrentResult().isSuccess).toBe(true);
    expect(view.ids()).not.toContain(id);
    await restoreItem({ type, id, name: 'x', deletedAt: new Date().toISOString(), purgesAt: null });
    await expect.poll(view.ids, { timeout: 5000 }).toContain(id);
    // A failed operation (the item is no longer in the bin) still refreshes.
    await remove(id);
    await expect(restoreItem({ type, id: 'gone_for_good', name: 'x', deletedAt: '', purgesAt: null })).rejects.toThrow();
    await expect.poll(view.ids, { timeout: 5000 }).not.toContain(id);
    view.stop();
  }, 30_000);
});

describe('purging takes the song’s recordings with it', () => {
  const binnedSong = async (title: string) => {
    const id = `song_${crypto.randomUUID()}`;
    await client.song.create.mutate({ id, title, lyrics: 'la' });
    await client.song.delete.mutate({ id });
    await addRecording({ id: `rec_${id}`, songId: id, label: 'hum', blob: new Blob(['x']), duration: 1, createdAt: new Date().toISOString() });
    return id;
  };
  const item = (id: string) => ({ type: 'song' as const, id, name: 'x', deletedAt: new Date().toISOString(), purgesAt: null });

  it('a purge and an emptied bin delete the takes of exactly the purged songs', async () => {
    const kept = `song_${crypto.randomUUID()}`;
    await addRecording({ id: `rec_${kept}`, songId: kept, label: 'hum', blob: new Blob(['x']), duration: 1, createdAt: new Date().toISOString() });
    const one = await binnedSong('Purged alone');
    await purgeItem(item(one));
    expect(await listRecordings(one)).toEqual([]);
    const [a, b] = [await binnedSong('Emptied A'), await binnedSong('Emptied B')];
    await emptyTrash();
    expect([(await listRecordings(a)).length, (await listRecordings(b)).length, (await listRecordings(kept)).length]).toEqual([0, 0, 1]);
  });

  it('a purge the service applied stays a success when the local clean-up then fails; the failure is logged per song', async () => {
    const [a, b] = [await binnedSong('Unlucky A'), await binnedSong('Unlucky B')];
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const proto = globalThis.IDBIndex.prototype as unknown as Record<string, unknown>;
    const saved = { getAllKeys: proto.getAllKeys, openKeyCursor: proto.openKeyCursor, openCursor: proto.openCursor };
    proto.getAllKeys = proto.openKeyCursor = proto.openCursor = () => {
      throw new DOMException('disk went away', 'UnknownError');
    };
    try {
      await expect(purgeItem(item(a))).resolves.toBeUndefined();
      await expect(emptyTrash()).resolves.toBeUndefined();
    } finally {
      Object.assign(proto, saved);
    }
    expect(errors.mock.calls.map((c) => c[0])).toEqual([`Failed to clean up recordings for song ${a}`, `Failed to clean up recordings for song ${b}`]);
    errors.mockRestore();
    expect(JSON.stringify(await client.trash.list.query())).not.toContain(b);
  });
});

// Recently Deleted against the real service: after each operation, the lists
// that views keep in the query cache show the change without waiting out
// their freshness.
import { QueryObserver } from '@tanstack/react-query';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PROJECT_LIST_QUERY, SONG_LIST_QUERY } from '../account/queryKeys';
import { createServiceClient, queryClient, service, setServiceClient, setToken, type ServiceClient } from '../account/serviceClient';
import { startService, type RunningService } from '../account/testing/serviceProcess';
import { restoreItem } from './trash';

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

// Sync throughput against the real service on loopback: songs written while
// offline drain through the outbox, then a fresh device pulls them all.
// Prints figures; asserts only that everything arrived.
// Run: service/node_modules/.bin/tsx bench/ui-sync/sync.bench.mts
import '../../ui/account/testing/fakeBrowser';
import assert from 'node:assert/strict';
import { OpenAccount } from '../../ui/account/localDb';
import { createServiceClient, setToken } from '../../ui/account/serviceClient';
import { createSongTransport } from '../../ui/account/songTransport';
import { SyncEngine } from '../../ui/account/syncEngine';
import { startService } from '../../ui/account/testing/serviceProcess';

const SONGS = Number(process.env.SONGLOFT_BENCH_SONGS ?? 500);

async function main(): Promise<void> {
  const svc = await startService();
  try {
    const client = createServiceClient({ url: `${svc.url}/api/trpc` });
    const email = `bench${Date.now()}@example.test`;
    await svc.register(email, 'a good long password');
    const login = await client.auth.login.mutate({ email, password: 'a good long password' });
    setToken(login.token);
    const engineFor = (account: OpenAccount) => {
      let cursor: string | null = null;
      return new SyncEngine({
        entityType: 'song', songs: account.songs, outbox: account.outbox,
        transport: createSongTransport(() => client, () => true),
        cursor: { load: () => cursor, save: (c) => (cursor = c) }, debounceMs: 3_600_000,
      });
    };
    const device = await OpenAccount.open(`bench-a-${Date.now()}`);
    const engine = engineFor(device);
    const lyrics = 'a line of lyrics that rhymes with time\n'.repeat(40);
    let t = performance.now();
    for (let i = 0; i < SONGS; i++) {
      const now = new Date().toISOString();
      await engine.create({ id: `song_${crypto.randomUUID()}`, title: `Song ${i}`, lyrics, createdAt: now, updatedAt: now, deletedAt: null });
    }
    const queueMs = performance.now() - t;
    t = performance.now();
    await engine.flushNow();
    const pushMs = performance.now() - t;
    engine.stop();
    assert.deepEqual(await device.outbox.list(), []);

    const fresh = await OpenAccount.open(`bench-b-${Date.now()}`);
    const puller = engineFor(fresh);
    t = performance.now();
    await puller.reconcile(true);
    const pullMs = performance.now() - t;
    assert.equal((await fresh.songs.list()).length, SONGS);
    const heapMb = process.memoryUsage().heapUsed / 2 ** 20;
    console.log(
      `[bench ui-sync] songs=${SONGS} queue=${queueMs.toFixed(0)} ms (${(queueMs / SONGS).toFixed(2)} ms/song) ` +
        `push=${pushMs.toFixed(0)} ms (one batch) pull+apply=${pullMs.toFixed(0)} ms heap=${heapMb.toFixed(0)} MB`,
    );
    await device.close();
    await fresh.close();
  } finally {
    await svc.close();
  }
}

await main();


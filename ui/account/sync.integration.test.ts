// Against the real service on loopback: sign-in, offline edits that drain
// after a restart, sign-out next to another window, a conflict from another
// device, and a seeded randomised run that must converge.
import 'fake-indexeddb/auto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { AccountGate } from './gate';
import { OpenAccount, type SongRecord } from './localDb';
import { createServiceClient, type ServiceClient } from './serviceClient';
import { createSongTransport } from './songTransport';
import { SyncEngine } from './syncEngine';
import { addRecording, deleteRecordingsOfSong, listRecordings } from './recordings';
import { SongNotices, songEngineCallbacks } from './songNotices';
import { runConvergence } from './testing/convergence';
import { closeLiveWindow, openLiveWindow, signInNewUser } from './testing/liveWindow';
import { startPostgres, type Postgres } from './testing/postgres';
import { deviceClient, startService, type RunningService } from './testing/serviceProcess';
import { configurePreferencesSync, currentBinding, holdPreferences } from '../settings/binding';
import { preferencesTransport } from '../settings/serviceTransport';

let svc: RunningService;
let client: ServiceClient;

beforeAll(async () => {
  ({ svc, client } = await openLiveWindow());
}, 60_000);

afterAll(() => closeLiveWindow(svc));

const newUser = () => signInNewUser(svc, client, 'writer');

function otherDevice(token: string): ServiceClient {
  return deviceClient(svc.url, token);
}

async function readyGate(accountId: string): Promise<{ gate: AccountGate; engine: SyncEngine; account: OpenAccount }> {
  const gate = new AccountGate(accountId, { endSession: () => {} });
  gate.start();
  await expect.poll(() => gate.getPhase().name, { timeout: 10_000 }).toBe('ready');
  const phase = gate.getPhase();
  if (phase.name !== 'ready') throw new Error('not ready');
  return { gate, engine: phase.prepared.songEngine!, account: phase.prepared.account };
}

const newSong = (id: string, title: string, lyrics = ''): SongRecord => {
  const now = new Date().toISOString();
  return { id, title, lyrics, createdAt: now, updatedAt: now, deletedAt: null };
};

async function serverSongs(c: ServiceClient) {
  const list = (await c.song.list.query()) as unknown as { id: string; title: string; lyrics: string }[] | { items: { id: string; title: string; lyrics: string }[] };
  const items = Array.isArray(list) ? list : list.items;
  return items.map((s) => ({ id: s.id, title: s.title, lyrics: s.lyrics })).sort((a, b) => a.id.localeCompare(b.id));
}

describe('against the real service', () => {
  it('drains edits made while the service was down once it is back, leaving exactly the final state', async () => {
    const user = await newUser();
    const { gate, engine, account } = await readyGate(user.id);
    await svc.stop();
    const a = `song_${crypto.randomUUID()}`;
    const b = `song_${crypto.randomUUID()}`;
    const c = `song_${crypto.randomUUID()}`;
    await engine.create(newSong(a, 'Alpha'));
    await engine.create(newSong(b, 'Beta'));
    await engine.update({ ...newSong(a, 'Alpha, take two', 'first line') });
    await engine.delete(b);
    await engine.create(newSong(c, 'Gamma'));
    await engine.update(newSong(c, 'Gamma', 'second verse'));
    await expect(engine.flushNow()).rejects.toBeDefined();
    expect((await account.outbox.list()).map((e) => [e.entityId, e.op])).toEqual([
      [a, 'create'],
      [c, 'create'],
    ]);
    await svc.start();
    await engine.flushNow();
    expect(await account.outbox.list()).toEqual([]);
    expect(await account.songs.listDirty()).toEqual([]);
    const api = otherDevice(user.token);
    expect(await serverSongs(api)).toEqual(
      [
        { id: a, title: 'Alpha, take two', lyrics: 'first line' },
        { id: c, title: 'Gamma', lyrics: 'second verse' },
      ].sort((x, y) => x.id.localeCompare(y.id)),
    );
    await gate.signOut();
  }, 60_000);

  it('signing out keeps the database while another window uses it or while changes are unsent', async () => {
    const user = await newUser();
    const first = await readyGate(user.id);
    const id = `song_${crypto.randomUUID()}`;
    await first.engine.create(newSong(id, 'Shared'));
    await first.engine.flushNow();
    // A second window of the same account holds the database open.
    const otherWindow = await OpenAccount.open(user.id);
    await first.gate.signOut();
    expect(first.gate.getPhase().name).toBe('signed-out');
    expect((await otherWindow.songs.get(id))?.title).toBe('Shared');
    await otherWindow.close();

    const second = await readyGate(user.id);
    expect((await second.account.songs.get(id))?.title).toBe('Shared');
    await svc.stop();
    await second.engine.update(newSong(id, 'Unsent edit'));
    await second.gate.signOut();
    await svc.start();
    const reopened = await OpenAccount.open(user.id);
    expect((await reopened.outbox.list()).map((e) => e.op)).toEqual(['update']);
    await reopened.close();

    const third = await readyGate(user.id);
    await third.engine.flushNow();
    await third.gate.signOut();
    const afterDelete = await OpenAccount.open(user.id);
    expect(await afterDelete.songs.list()).toEqual([]);
    await afterDelete.close();
  }, 60_000);

  it('ends the session when the service rejects the token, and wipes everything after account deletion', async () => {
    const user = await newUser();
    localStorage.setItem(`songloft_preferences:${user.id}`, '{}');
    localStorage.setItem(`sp_oauth_dropbox:${user.id}`, '{"accessToken":"x"}');
    let ended = 0;
    const gate = new AccountGate(user.id, { endSession: () => ended++ });
    gate.start();
    await expect.poll(() => gate.getPhase().name, { timeout: 10_000 }).toBe('ready');
    const phase = gate.getPhase();
    if (phase.name !== 'ready') throw new Error('not ready');
    await phase.prepared.songEngine!.create(newSong(`song_${crypto.randomUUID()}`, 'Doomed'));
    await phase.prepared.songEngine!.flushNow();
    await client.user.deleteMyAccount.mutate({ password: user.password, confirm: true });
    await gate.wipeAndSignOut();
    expect(ended).toBe(1);
    expect(localStorage.getItem(`songloft_preferences:${user.id}`)).toBeNull();
    expect(localStorage.getItem(`sp_oauth_dropbox:${user.id}`)).toBeNull();
    expect((await indexedDB.databases()).some((d) => d.name === `songloft-sync:${user.id}`)).toBe(false);
    gate.dispose();

    // A token the service no longer accepts signs the next account out through the gate.
    const next = await newUser();
    let nextEnded = 0;
    const g2 = new AccountGate(next.id, { endSession: () => nextEnded++ });
    g2.start();
    await expect.poll(() => g2.getPhase().name, { timeout: 10_000 }).toBe('ready');
    await client.auth.logout.mutate();
    await expect(client.user.getProfile.query()).rejects.toThrow();
    await expect.poll(() => g2.getPhase().name, { timeout: 10_000 }).toBe('signed-out');
    expect(nextEnded).toBe(1);
    g2.dispose();
  }, 60_000);

  it('syncs preferences both ways: a new account receives the whole record, later edits go as sections', async () => {
    const user = await newUser();
    configurePreferencesSync(preferencesTransport);
    const release = holdPreferences(user.id);
    try {
      const { engine, store } = currentBinding();
      await expect.poll(async () => (await client.user.getProfile.query()).preferences !== null, { timeout: 5000 }).toBe(true);
      store.patchField('editor', 'focusMode', true);
      await engine!.flushNow();
      const profile = await client.user.getProfile.query();
      expect((profile.preferences as { editor: { focusMode: boolean } }).editor.focusMode).toBe(true);
      expect(engine!.getMeta().dirtySections).toEqual([]);
      // Another device changes the theme; the next reconcile takes it as a sync change.
      await otherDevice(user.token).user.patchPreferences.mutate({ appearance: { ...store.getSnapshot().appearance, theme: 'light' } });
      const seen: string[] = [];
      store.subscribe((c) => seen.push(`${c.origin}:${c.sections.join(',')}`));
      await engine!.reconcile();
      expect(store.getSnapshot().appearance.theme).toBe('light');
      expect(seen).toEqual(['sync:appearance']);
    } finally {
      release();
      configurePreferencesSync(null);
    }
  }, 60_000);

  it('settles a conflict with another device: the newer edit on the service wins and is reported', async () => {
    const user = await newUser();
    const conflicts: string[] = [];
    const account = await OpenAccount.open(`${user.id}`);
    let cursor: string | null = null;
    const engine = new SyncEngine({
      entityType: 'song', songs: account.songs, outbox: account.outbox,
      transport: createSongTransport(() => client, () => true),
      cursor: { load: () => cursor, save: (x) => (cursor = x) },
      onConflict: (eid) => conflicts.push(eid),
    });
    const id = `song_${crypto.randomUUID()}`;
    await engine.create(newSong(id, 'Ours'));
    await engine.flushNow();
    // Our offline edit is older than the other device's later one.
    const ours = { ...(await account.songs.get(id))!, title: 'Our stale edit', updatedAt: new Date(Date.now() - 60_000).toISOString() };
    const base = (await account.songs.get(id))!.updatedAt;
    await account.songs.put(ours, 'local');
    await account.outbox.append({ seq: 100, entityType: 'song', entityId: id, op: 'update', payload: ours, baseUpdatedAt: base, attempts: 0, createdAt: new Date().toISOString() });
    await new Promise((r) => setTimeout(r, 5));
    await otherDevice(user.token).song.update.mutate({ id, data: { title: 'Their newer edit' }, baseUpdatedAt: base });
    const answer = await engine.flushNow();
    expect(answer?.conflicts).toHaveLength(1);
    expect(answer?.conflicts[0]?.pushApplied).toBe(false);
    expect(conflicts).toEqual([id]);
    expect((await account.songs.get(id))?.title).toBe('Their newer edit');
    expect(await account.songs.listDirty()).toEqual([]);
    engine.stop();
    await account.close();
  }, 60_000);

  it('an edit after a create whose answer was lost reaches the service, and the song and its recordings stay', async () => {
    const user = await newUser();
    const account = await OpenAccount.open(`${user.id}`);
    const real = createSongTransport(() => otherDevice(user.token), () => true);
    let loseNext = true;
    const engine = new SyncEngine({
      entityType: 'song', songs: account.songs, outbox: account.outbox,
      transport: {
        // The service applies the push; the answer never arrives.
        push: async (entries) => {
          const answer = await real.push(entries);
          if (loseNext) {
            loseNext = false;
            throw new TypeError('fetch failed');
          }
          return answer;
        },
        pull: (c) => real.pull(c),
      },
      cursor: { load: () => null, save: () => {} },
      ...songEngineCallbacks(new SongNotices(() => true), { purgeSong: async (id) => { await account.songs.purgeLocal(id); await deleteRecordingsOfSong(id); } }),
    });
    const id = `song_${crypto.randomUUID()}`;
    await engine.create(newSong(id, 'Lost answer', 'first draft'));
    await addRecording({ id: `rec_${id}`, songId: id, label: 'hum', blob: new Blob(['x']), duration: 1, createdAt: new Date().toISOString() });
    await expect(engine.flushNow()).rejects.toThrow('fetch failed');
    await engine.update({ ...(await account.songs.get(id))!, lyrics: 'the line I must not lose', updatedAt: new Date().toISOString() });
    await engine.flushNow();
    expect(await serverSongs(otherDevice(user.token))).toEqual([{ id, title: 'Lost answer', lyrics: 'the line I must not lose' }]);
    expect(await account.songs.get(id)).toMatchObject({ lyrics: 'the line I must not lose', deletedAt: null });
    expect(await account.songs.listDirty()).toEqual([]);
    expect(await account.outbox.list()).toEqual([]);
    expect((await listRecordings(id)).map((r) => r.label)).toEqual(['hum']);
    engine.stop();
    await account.close();
  }, 60_000);

  it('one unreadable answer in a batch leaves only that entry queued; the answered ones are not sent again', async () => {
    const user = await newUser();
    const account = await OpenAccount.open(`${user.id}`);
    const sent: string[][] = [];
    let garble = true;
    // The service answers the whole batch; the second answer arrives mangled.
    const device = createServiceClient({
      url: `${svc.url}/api/trpc`,
      fetch: async (input, init) => {
        const res = await fetch(input, { ...init, headers: { ...(init?.headers as Record<string, string>), Authorization: `Bearer ${user.token}` } });
        if (init?.method !== 'POST') return res;
        sent.push(String(input).split('/').pop()!.split('?')[0]!.split(','));
        const body = (await res.json()) as unknown[];
        if (garble && body.length > 1) body[1] = { nonsense: true };
        return new Response(JSON.stringify(body), { status: res.status, headers: { 'content-type': 'application/json' } });
      },
    });
    const engine = new SyncEngine({
      entityType: 'song', songs: account.songs, outbox: account.outbox,
      transport: createSongTransport(() => device, () => true),
      cursor: { load: () => null, save: () => {} },
    });
    const ids = [0, 1, 2].map(() => `song_${crypto.randomUUID()}`);
    for (const [i, id] of ids.entries()) await engine.create(newSong(id, `Song ${i}`));
    const answer = await engine.flushNow();
    expect(answer?.applied.map((a) => a.entityId)).toEqual([ids[0], ids[2]]);
    expect((await account.outbox.list()).map((e) => [e.entityId, e.attempts])).toEqual([[ids[1], 1]]);
    expect(engine.getStatus().waiting).toBe(true);
    garble = false;
    await engine.flushNow();
    expect(sent.map((names) => names.length)).toEqual([3, 1]);
    expect(await account.outbox.list()).toEqual([]);
    expect((await serverSongs(otherDevice(user.token))).map((s) => s.id)).toEqual([...ids].sort());
    engine.stop();
    await account.close();
  }, 60_000);

  it('drains a library written offline that is larger than one request may carry, in order', async () => {
    const user = await newUser();
    const { gate, engine, account } = await readyGate(user.id);
    await svc.stop();
    // More entries than the service takes in one request (1000).
    const ids = Array.from({ length: 1050 }, (_, i) => `song_${String(i).padStart(4, '0')}_${crypto.randomUUID()}`);
    for (const id of ids) await engine.create(newSong(id, `Song ${id.slice(5, 9)}`, 'a line'));
    // The last song is edited then deleted: both travel after its create, in later requests.
    const last = ids[ids.length - 1]!;
    await expect(engine.flushNow()).rejects.toBeDefined();
    await svc.start();
    await engine.update(newSong(last, 'Renamed', 'a second line'));
    await engine.delete(ids[0]!);
    await engine.flushNow();
    expect(await account.outbox.list()).toEqual([]);
    const onService = await serverSongs(otherDevice(user.token));
    expect(onService).toHaveLength(ids.length - 1);
    expect(onService.find((s) => s.id === last)).toEqual({ id: last, title: 'Renamed', lyrics: 'a second line' });
    expect(onService.some((s) => s.id === ids[0])).toBe(false);
    await gate.signOut();
  }, 120_000);

  it("sends the account's version settings with every update", async () => {
    const user = await newUser();
    const account = await OpenAccount.open(`${user.id}`);
    // No gap and no minimum difference: every small edit is a version, pruned to two.
    const versions = { maxVersionsPerSong: 2, autoPrune: true, minCharDiffForVersion: 0, minSecondsBetweenVersions: 0 };
    const engine = new SyncEngine({
      entityType: 'song', songs: account.songs, outbox: account.outbox,
      transport: createSongTransport(() => client, () => true, { versionPreferences: () => versions }),
      cursor: { load: () => null, save: () => {} },
    });
    const id = `song_${crypto.randomUUID()}`;
    await engine.create(newSong(id, 'Drafts', 'a'));
    await engine.flushNow();
    for (const lyrics of ['ab', 'abc', 'abcd']) {
      await engine.update({ ...(await account.songs.get(id))!, lyrics, updatedAt: new Date().toISOString() });
      await engine.flushNow();
    }
    const list = (await client.song.listVersions.query({ songId: id })) as unknown as { lyrics?: string }[] | { items: unknown[] };
    const items = Array.isArray(list) ? list : list.items;
    expect(items).toHaveLength(2);
    engine.stop();
    await account.close();
  }, 60_000);
});

// ---------------------------------------------------------------------------

// Short here; bench/ui-sync/convergence.mts runs many seeds for longer.
const RUN_STEPS = 300;

describe.each([
  { backend: 'SQLite', pg: false },
  { backend: 'PostgreSQL', pg: true },
])('randomised convergence on $backend', ({ pg }) => {
  let db: Postgres | null = null;
  let service: RunningService | null = null;

  beforeAll(async () => {
    if (!pg) return;
    db = await startPostgres();
    service = await startService('http://127.0.0.1', { DATABASE_URL: db.url });
  }, 90_000);

  afterAll(async () => {
    await service?.close();
    db?.stop();
  });

  it('loses no edit across lost answers, outages, songs binned elsewhere and restarts, and ends converged', async () => {
    const seed = Number(process.env.SONGLOFT_SYNC_SEED ?? Math.floor(Math.random() * 2 ** 31));
    try {
      const result = await runConvergence(service ?? svc, seed, RUN_STEPS);
      expect(result.lostEdits).toEqual([]);
      expect(result.resurrected).toEqual([]);
      expect(result.divergence).toEqual([]);
      expect(result.leftInOutbox).toBe(0);
      // The run exercised what it claims to.
      expect(result.edits).toBeGreaterThan(50);
      expect(result.faults.lostAnswers + result.faults.partialAnswers).toBeGreaterThan(0);
      expect(result.faults.restarts).toBeGreaterThan(0);
    } catch (e) {
      console.error(`randomised sync run failed with seed ${seed} (rerun with SONGLOFT_SYNC_SEED=${seed})`);
      throw e;
    }
  }, 180_000);
});

// A seeded run of random edits against the real service, with the faults a
// writer's machine meets: the network down, answers lost after the service
// applied a push (whole or in part), songs binned by another device, and
// restarts over the same local database. Used by the integration test (short)
// and the long-run script under bench/ui-sync (many seeds).
import { OpenAccount, type SongRecord } from '../localDb';
import { createServiceClient, type ServiceClient } from '../serviceClient';
import { SongNotices, songEngineCallbacks } from '../songNotices';
import { createSongTransport } from '../songTransport';
import { SyncEngine, type SyncTransport } from '../syncEngine';
import { deviceClient } from './serviceProcess';

export interface ConvergenceService {
  url: string;
  register(email: string, password: string): Promise<void>;
}

export interface ConvergenceResult {
  seed: number;
  /** Songs whose last text the user wrote is on neither the service nor this device. */
  lostEdits: string[];
  /** Songs the user deleted that are live again (other than those restored from another device). */
  resurrected: string[];
  /** Differences between this device's live songs and the service's, after everything settled. */
  divergence: string[];
  /** Whatever the outbox still held at the end. */
  leftInOutbox: number;
  edits: number;
  copies: number;
  faults: { down: number; lostAnswers: number; partialAnswers: number; binnedElsewhere: number; restarts: number };
}

type Text = { title: string; lyrics: string };

export function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

async function liveOnService(api: ServiceClient): Promise<(Text & { id: string })[]> {
  const list = (await api.song.list.query()) as unknown as (Text & { id: string; lyrics: string | null })[];
  return list.map((s) => ({ id: s.id, title: s.title, lyrics: s.lyrics ?? '' })).sort((a, b) => a.id.localeCompare(b.id));
}

export async function runConvergence(svc: ConvergenceService, seed: number, steps: number): Promise<ConvergenceResult> {
  const rnd = mulberry32(seed);
  const pick = <T>(xs: T[]): T => xs[Math.floor(rnd() * xs.length)]!;
  const email = `converge${seed}_${Date.now()}_${Math.floor(Math.random() * 1e6)}@example.test`;
  const password = 'a good long password';
  await svc.register(email, password);
  const anon = createServiceClient({ url: `${svc.url}/api/trpc` });
  const login = await anon.auth.login.mutate({ email, password });
  const client = deviceClient(svc.url, login.token);
  const other = deviceClient(svc.url, login.token);
  const accountId = `${login.user.id}:${seed}`;

  const faults = { down: 0, lostAnswers: 0, partialAnswers: 0, binnedElsewhere: 0, restarts: 0 };
  // What the user last wrote for each song they have not deleted.
  const lastText = new Map<string, Text>();
  const deletedByUser = new Set<string>();
  const binnedElsewhere = new Set<string>();
  let copies = 0;
  let edits = 0;

  const real = createSongTransport(() => client, () => true);
  let mode: 'ok' | 'down' | 'lost' | 'partial' = 'ok';
  const flaky: SyncTransport = {
    async push(entries) {
      if (mode === 'down') {
        faults.down++;
        throw new TypeError('fetch failed');
      }
      const answer = await real.push(entries);
      if (mode === 'lost') {
        faults.lostAnswers++;
        throw new TypeError('fetch failed');
      }
      if (mode === 'partial' && entries.length > 1) {
        // The connection broke after the first answers: the service applied all, we heard of some.
        faults.partialAnswers++;
        const cut = entries[1 + Math.floor(rnd() * (entries.length - 1))]!.seq;
        const heard = <T extends { seq: number }>(xs: T[]) => xs.filter((x) => x.seq < cut);
        return {
          applied: heard(answer.applied),
          conflicts: heard(answer.conflicts),
          rejected: heard(answer.rejected),
          failed: [...(answer.failed ?? []), ...entries.filter((e) => e.seq >= cut).map((e) => ({ seq: e.seq, error: new TypeError('Missing result') }))],
        };
      }
      return answer;
    },
    pull: (c) => real.pull(c),
  };

  let cursor: string | null = null;
  let account = await OpenAccount.open(accountId);
  const makeEngine = (acct: OpenAccount) => {
    const notices = new SongNotices(() => acct.isOpen);
    const callbacks = songEngineCallbacks(notices, {
      // Only a create refused on its one send may go; nothing in this run is refused that way,
      // so a purge here shows up as a lost edit.
      purgeSong: (id) => acct.songs.purgeLocal(id),
    });
    return new SyncEngine({
      entityType: 'song', songs: acct.songs, outbox: acct.outbox, transport: flaky,
      cursor: { load: () => cursor, save: (x) => (cursor = x) },
      // Timers stay out of the way: every push and pull happens at a step of the run.
      debounceMs: 3_600_000, retryFirstMs: 3_600_000,
      ...callbacks,
      onRejected: (id, code, message, op, refusal) => {
        if (refusal.outcome === 'copied') {
          copies++;
          // The user's words for that song now live in the copy.
          const text = lastText.get(id);
          lastText.delete(id);
          if (text) lastText.set(refusal.copyId!, text);
        }
        callbacks.onRejected(id, code, message, op, refusal);
      },
      onSyncError: () => {},
    });
  };
  let engine = makeEngine(account);
  const now = () => new Date().toISOString();

  for (let step = 0; step < steps; step++) {
    const r = rnd();
    // The user picks from what this device shows.
    const live = (await account.songs.list()).map((s) => s.id);
    if (r < 0.22 || live.length === 0) {
      const id = `song_${crypto.randomUUID()}`;
      const text = { title: `t${step}`, lyrics: `l${step}` };
      lastText.set(id, text);
      const t = now();
      await engine.create({ id, ...text, createdAt: t, updatedAt: t, deletedAt: null });
    } else if (r < 0.55) {
      const id = pick(live);
      const text = { title: `t${step}`, lyrics: `edit ${step}` };
      lastText.set(id, text);
      const row = (await account.songs.get(id))!;
      await engine.update({ ...row, ...text, updatedAt: now() } as SongRecord);
      edits++;
    } else if (r < 0.63) {
      const id = pick(live);
      lastText.delete(id);
      deletedByUser.add(id);
      await engine.delete(id);
    } else if (r < 0.8) {
      const f = rnd();
      mode = f < 0.15 ? 'down' : f < 0.35 ? 'lost' : f < 0.5 ? 'partial' : 'ok';
      await engine.flushNow().catch(() => {});
      mode = 'ok';
    } else if (r < 0.9) {
      mode = rnd() < 0.1 ? 'lost' : 'ok';
      await engine.reconcile(rnd() < 0.3).catch(() => {});
      mode = 'ok';
    } else if (r < 0.95) {
      // Another device bins a song the service holds.
      const onService = await liveOnService(other);
      if (onService.length > 0) {
        const victim = pick(onService).id;
        await other.song.delete.mutate({ id: victim });
        binnedElsewhere.add(victim);
        faults.binnedElsewhere++;
      }
    } else {
      faults.restarts++;
      engine.stop();
      await engine.idle();
      if (rnd() < 0.5) {
        // The whole window goes: the database is closed and opened again.
        await account.close();
        account = await OpenAccount.open(accountId);
      }
      engine = makeEngine(account);
      await engine.start();
    }
  }

  // Everything settles: the network is fine, the other device restores what it binned.
  mode = 'ok';
  for (let i = 0; i < 10 && (await account.outbox.list()).length > 0; i++) await engine.flushNow().catch(() => {});
  const bin = (await other.trash.list.query()) as { items: { type: string; id: string }[] };
  for (const item of bin.items) {
    if (item.type === 'song' && binnedElsewhere.has(item.id) && !deletedByUser.has(item.id)) await other.trash.restoreSong.mutate({ id: item.id });
  }
  await engine.reconcile(true);
  for (let i = 0; i < 10 && (await account.outbox.list()).length > 0; i++) await engine.flushNow();
  await engine.reconcile(true);
  engine.stop();

  const server = await liveOnService(other);
  const local = (await account.songs.list()).map((s) => ({ id: s.id, title: s.title, lyrics: s.lyrics })).sort((a, b) => a.id.localeCompare(b.id));
  const leftInOutbox = (await account.outbox.list()).length;
  await account.close();

  const key = (t: Text) => `${t.title}\u0000${t.lyrics}`;
  const serverTexts = new Set(server.map(key));
  const localTexts = new Set(local.map(key));
  const lostEdits = [...lastText].filter(([, t]) => !serverTexts.has(key(t)) && !localTexts.has(key(t))).map(([id]) => id);
  const serverIds = new Set(server.map((s) => s.id));
  const resurrected = [...deletedByUser].filter((id) => serverIds.has(id) && !binnedElsewhere.has(id));
  const divergence: string[] = [];
  const localById = new Map(local.map((s) => [s.id, s]));
  for (const s of server) {
    const l = localById.get(s.id);
    if (!l) divergence.push(`${s.id} only on the service`);
    else if (key(l) !== key(s)) divergence.push(`${s.id} differs`);
    localById.delete(s.id);
  }
  for (const id of localById.keys()) divergence.push(`${id} only on this device`);
  return { seed, lostEdits, resurrected, divergence, leftInOutbox, edits, copies, faults };
}

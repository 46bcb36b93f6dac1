// The song engine's link to the service: each outbox entry becomes one song
// mutation; the mutations of a push travel as a few batches sent one after
// another, so the service applies them in outbox order; pulls read the
// service's change feed by cursor.
import { PROJECT_LIST_QUERY, SONG_LIST_QUERY, TRASH_QUERY, projectQuery, songVersionsQuery, type QueryKey } from './queryKeys';
import { errorCode, type ServiceClient } from './serviceClient';
import type { Preferences } from '../settings/preferences';
import type { OutboxEntry, SongRecord } from './localDb';
import type { PullAnswer, PushAnswer, SyncTransport } from './syncEngine';

export const ACCOUNT_SYNC_CLOSED = 'account sync closed';

interface SongDtoLike {
  id: string;
  title: string;
  lyrics: string | null;
  bpm: number | null;
  key: string | null;
  genre: string | null;
  metronomeSettings: Record<string, unknown> | null;
  createdAt: Date | string;
  updatedAt: Date | string;
  deletedAt: Date | string | null;
}

const iso = (v: Date | string) => (v instanceof Date ? v.toISOString() : new Date(v).toISOString());

export function fromService(dto: SongDtoLike): SongRecord {
  const record: SongRecord = {
    id: dto.id,
    title: dto.title,
    lyrics: dto.lyrics ?? '',
    createdAt: iso(dto.createdAt),
    updatedAt: iso(dto.updatedAt),
    deletedAt: dto.deletedAt === null ? null : iso(dto.deletedAt),
  };
  if (dto.bpm !== null && dto.bpm !== undefined) record.bpm = dto.bpm;
  if (dto.key) record.key = dto.key;
  if (dto.genre) record.genre = dto.genre;
  if (dto.metronomeSettings) record.metronomeSettings = dto.metronomeSettings;
  return record;
}

function fields(p: SongRecord) {
  return {
    title: p.title,
    lyrics: p.lyrics,
    bpm: p.bpm ?? null,
    key: p.key ?? null,
    genre: p.genre ?? null,
    metronomeSettings: (p.metronomeSettings ?? null) as never,
  };
}

export type VersionPreferences = Preferences['versions'];

/**
 * Error names that say nothing about the entry itself: the session, the
 * client's version or the service's health. The entry stays queued.
 */
const NOT_ABOUT_THE_ENTRY = new Set([
  'UNAUTHORIZED',
  'PRECONDITION_REQUIRED',
  'TOO_MANY_REQUESTS',
  'INTERNAL_SERVER_ERROR',
  'NOT_IMPLEMENTED',
  'BAD_GATEWAY',
  'SERVICE_UNAVAILABLE',
  'GATEWAY_TIMEOUT',
  'TIMEOUT',
  'CLIENT_CLOSED_REQUEST',
  // The service measures whole requests, so this refuses the batch, not the entry.
  'PAYLOAD_TOO_LARGE',
]);

/**
 * The service refuses a request of more than 1000 operations or 32 MiB as a
 * whole. A push is cut well below both (a long-offline library can hold
 * thousands of entries), and the batches go one after another because the
 * service keeps order only within one request.
 */
export const PUSH_BATCH_ENTRIES = 100;
export const PUSH_BATCH_CHARS = 4 * 1024 * 1024;

function entryChars(e: OutboxEntry): number {
  const p = e.payload;
  if (!p) return 64;
  return 256 + p.title.length + p.lyrics.length + (p.metronomeSettings ? JSON.stringify(p.metronomeSettings).length : 0);
}

/** Consecutive runs of entries, each within the batch limits (a lone oversized entry goes alone). */
export function pushBatches(entries: OutboxEntry[], maxEntries = PUSH_BATCH_ENTRIES, maxChars = PUSH_BATCH_CHARS): OutboxEntry[][] {
  const batches: OutboxEntry[][] = [];
  let current: OutboxEntry[] = [];
  let chars = 0;
  for (const e of entries) {
    const size = entryChars(e);
    if (current.length > 0 && (current.length >= maxEntries || chars + size > maxChars)) {
      batches.push(current);
      current = [];
      chars = 0;
    }
    current.push(e);
    chars += size;
  }
  if (current.length > 0) batches.push(current);
  return batches;
}

export interface SongTransportOptions {
  /** The account's current version settings, read at send time. */
  versionPreferences?: () => VersionPreferences | null;
  /** Told which cached answers a push has made stale. */
  refresh?: (keys: QueryKey[]) => void;
  /** A song the service purged (or never had): its local recordings go too. */
  purged?: (songId: string) => Promise<void>;
}

/** The cached service answers that a push of these entries makes stale. */
export function queriesToRefresh(entries: OutboxEntry[]): QueryKey[] {
  const keys = new Map<string, QueryKey>();
  const add = (k: QueryKey) => keys.set(k.join('\u0000'), k);
  for (const e of entries) {
    // The service's song list is read only for project membership, which an
    // update cannot change; refetching it after every autosave would move
    // the whole library over the network each time.
    if (e.op !== 'update') add(SONG_LIST_QUERY);
    if (e.op === 'delete') {
      add(PROJECT_LIST_QUERY);
      add(TRASH_QUERY);
      continue;
    }
    add(songVersionsQuery(e.entityId));
    const project = e.op === 'create' ? e.payload?.initialProjectId : undefined;
    if (project) {
      add(projectQuery(project));
      add(PROJECT_LIST_QUERY);
    }
  }
  return [...keys.values()];
}

export function createSongTransport(
  client: () => ServiceClient,
  isOpen: () => boolean,
  { versionPreferences = () => null, refresh = () => {}, purged = async () => {} }: SongTransportOptions = {},
): SyncTransport {
  const refuseWhenClosed = () => {
    if (!isOpen()) throw new Error(ACCOUNT_SYNC_CLOSED);
  };
  return {
    async push(entries: OutboxEntry[]): Promise<PushAnswer> {
      refuseWhenClosed();
      const c = client();
      const versions = versionPreferences();
      const unanswered = (s: PromiseSettledResult<unknown>) =>
        s.status === 'rejected' && (errorCode(s.reason) === undefined || NOT_ABOUT_THE_ENTRY.has(errorCode(s.reason)!));
      const send = (e: OutboxEntry): Promise<unknown> => {
        const p = e.payload;
        if (e.op === 'create' && p) {
          return c.song.create.mutate({ id: e.entityId, ...fields(p), projectId: p.initialProjectId ?? null });
        }
        if (e.op === 'update' && p) {
          return c.song.update.mutate({
            id: e.entityId,
            data: fields(p),
            ...(e.baseUpdatedAt ? { baseUpdatedAt: e.baseUpdatedAt, editedAt: p.updatedAt } : {}),
            ...(versions ? { versionPreferences: versions } : {}),
          });
        }
        return c.song.delete.mutate({ id: e.entityId });
      };
      const settled: PromiseSettledResult<unknown>[] = [];
      for (const batch of pushBatches(entries)) {
        // Members called in the same turn share one request.
        const answers = await Promise.allSettled(batch.map(send));
        settled.push(...answers);
        // A batch that got no answer at all means the service is out of reach:
        // the rest stay unsent rather than be tried one request at a time.
        if (answers.every(unanswered)) {
          const reason = (answers[0] as PromiseRejectedResult).reason;
          for (let i = settled.length; i < entries.length; i++) settled.push({ status: 'rejected', reason });
          break;
        }
      }
      if (settled.some((r) => r.status === 'fulfilled')) refresh(queriesToRefresh(entries));
      const answer: PushAnswer = { applied: [], conflicts: [], rejected: [], failed: [] };
      // Nothing answered at all: the service is unreachable, keep the outbox as it is.
      if (settled.length > 0 && settled.every(unanswered)) {
        throw (settled[0] as PromiseRejectedResult).reason;
      }
      const gone: string[] = [];
      settled.forEach((s, i) => {
        const e = entries[i]!;
        if (s.status === 'fulfilled') {
          const value = s.value as Partial<SongDtoLike> & { conflictOutcome?: string; conflict?: unknown; trashed?: boolean };
          if (e.op === 'delete') {
            if (value.trashed === false) gone.push(e.entityId);
            answer.applied.push({ seq: e.seq, entityId: e.entityId, record: null });
          } else if (value.conflict) {
            answer.conflicts.push({ seq: e.seq, serverRecord: fromService(value as SongDtoLike), pushApplied: value.conflictOutcome === 'apply-incoming' });
          } else {
            answer.applied.push({ seq: e.seq, entityId: e.entityId, record: fromService(value as SongDtoLike) });
          }
          return;
        }
        // The others' answers still count: only this entry's fate is unknown.
        if (unanswered(s)) {
          answer.failed!.push({ seq: e.seq, error: s.reason });
          return;
        }
        const code = errorCode(s.reason)!;
        if (e.op === 'delete' && code === 'NOT_FOUND') {
          gone.push(e.entityId);
          answer.applied.push({ seq: e.seq, entityId: e.entityId, record: null });
          return;
        }
        answer.rejected.push({ seq: e.seq, entityId: e.entityId, code, message: (s.reason as Error).message });
      });
      for (const id of gone) {
        await purged(id).catch((err) => console.error(`Failed to clean up recordings for song ${id}`, err));
      }
      return answer;
    },
    async pull(cursor: string | null): Promise<PullAnswer> {
      refuseWhenClosed();
      const r = await client().song.listChangedSince.query(cursor === null ? undefined : { cursor });
      return { changed: r.changed.map((d) => fromService(d as SongDtoLike)), tombstoned: r.tombstoned, nextCursor: r.nextCursor };
    },
  };
}

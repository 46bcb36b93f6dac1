// Deciding which changes left behind by earlier releases belong to the
// account now signed in. A change is adopted only when its timing fits inside
// this session and the service agrees the ids are this account's (or nobody's,
// for a create); everything doubtful is either kept aside for good with a
// reason ("stranded") or left for the next preparation.
import { withTimeout } from '../platform/async';
import type { OpenAccount, OutboxEntry, OutboxOp, QuarantineDatabase, QuarantineRecord, SongRecord } from './localDb';

export const MARGIN_MS = 5 * 60 * 1000;
export const CONSULT_TIMEOUT_MS = 4000;
export const CLASSIFY_CHUNK = 500;
export const CLASSIFY_MAX_CALLS = 3;

export type KeepReason =
  | 'no-op'
  | 'invalid-id'
  | 'no-sign-in-time'
  | 'unknown-queue-time'
  | 'queued-before-session'
  | 'queued-after-now'
  | 'server-disagrees'
  | 'dependency-not-owned'
  | 'target-has-pending-change';

export type Decision = { kind: 'adopt' } | { kind: 'retry-later' } | { kind: 'keep'; reason: KeepReason };

export interface SessionAnswer {
  userId: string;
  signedInAt: number | null;
  serverNow: number;
  deviceNow: number;
}

export interface Classification {
  owned: string[];
  foreign: string[];
  unknown: string[];
}

export interface Candidate {
  key: string;
  entityType: string;
  entityId: string;
  op: OutboxOp | null;
  createdAt: string | null;
  requires?: { entityType: 'project'; entityId: string };
  record: QuarantineRecord;
}

export interface AdoptionOutcome {
  sessionChanged: boolean;
  adopted: number;
  stranded: Partial<Record<KeepReason, number>>;
  later: number;
}

type Plain = Record<string, unknown>;
const isPlain = (v: unknown): v is Plain => typeof v === 'object' && v !== null && !Array.isArray(v);

const ISO_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d{1,9})?)?(Z|[+-]\d{2}:?\d{2})$/;

function projectIdOf(v: unknown): string | undefined {
  if (!isPlain(v)) return undefined;
  const id = v.initialProjectId ?? v.projectId;
  return typeof id === 'string' && id !== '' ? id : undefined;
}

export function toCandidate(record: QuarantineRecord): Candidate {
  const entry = record.entry;
  const entityId = record.entityId;
  let op: OutboxOp | null = null;
  if (isPlain(entry) && typeof entry.op === 'string' && ['create', 'update', 'delete'].includes(entry.op) && typeof entry.entityId === 'string' && entry.entityId !== '') {
    const payload = entry.payload;
    op = entry.op as OutboxOp;
    if (op === 'create' && !(isPlain(payload) && payload.id === entityId)) op = null;
    if (op === 'update' && !(isPlain(payload) && (payload.id === undefined || payload.id === entityId))) op = null;
  }
  const candidate: Candidate = {
    key: record.key,
    entityType: record.entityType,
    entityId,
    op,
    createdAt: isPlain(entry) && typeof entry.createdAt === 'string' ? entry.createdAt : null,
    record,
  };
  if (op === 'create' && record.entityType === 'song') {
    const project = projectIdOf(entry?.payload) ?? projectIdOf(record.row);
    if (project) candidate.requires = { entityType: 'project', entityId: project };
  }
  return candidate;
}

/** The verdict that needs no service: timing and shape of the change. */
export function localVerdict(c: Candidate, s: SessionAnswer): KeepReason | null {
  if (c.op === null) return 'no-op';
  if (c.entityId.length < 1 || c.entityId.length > 128) return 'invalid-id';
  if (s.signedInAt === null) return 'no-sign-in-time';
  if (c.createdAt === null || !ISO_TIME.test(c.createdAt) || Number.isNaN(Date.parse(c.createdAt))) return 'unknown-queue-time';
  const serviceTime = Date.parse(c.createdAt) - (s.deviceNow - s.serverNow);
  if (serviceTime < s.signedInAt + MARGIN_MS) return 'queued-before-session';
  if (serviceTime > s.serverNow + MARGIN_MS) return 'queued-after-now';
  return null;
}

type ClassMap = Map<string, Map<string, 'owned' | 'foreign' | 'unknown' | null>>;

/** Classifies ids project first, then song, in chunks of 500, at most three calls; the rest stay unclassified. */
export async function classifyWithBudget(
  ids: { project: string[]; song: string[] },
  classify: (entityType: 'project' | 'song', ids: string[]) => Promise<Classification>,
): Promise<ClassMap> {
  const result: ClassMap = new Map([
    ['project', new Map()],
    ['song', new Map()],
  ]);
  let calls = 0;
  for (const type of ['project', 'song'] as const) {
    const distinct = [...new Set(ids[type])];
    for (let i = 0; i < distinct.length && calls < CLASSIFY_MAX_CALLS; i += CLASSIFY_CHUNK) {
      const chunk = distinct.slice(i, i + CLASSIFY_CHUNK);
      calls++;
      const answer = await classify(type, chunk);
      const inChunk = new Set(chunk);
      const seen = new Map<string, number>();
      const cls = new Map<string, 'owned' | 'foreign' | 'unknown'>();
      for (const k of ['owned', 'foreign', 'unknown'] as const) {
        for (const id of answer[k] ?? []) {
          if (!inChunk.has(id)) continue; // trusted only for ids this call asked about
          seen.set(id, (seen.get(id) ?? 0) + 1);
          cls.set(id, k);
        }
      }
      for (const id of chunk) result.get(type)!.set(id, seen.get(id) === 1 ? cls.get(id)! : null);
    }
  }
  return result;
}

export interface AdoptionDeps {
  account: OpenAccount;
  quarantine: QuarantineDatabase;
  /** The shared per-preparation session check (null: no answer). */
  sessionInfo: () => Promise<SessionAnswer | null>;
  /** A fresh session check, for the second look after classifying. */
  sessionInfoAgain: () => Promise<SessionAnswer | null>;
  classify: (entityType: 'project' | 'song', ids: string[]) => Promise<Classification>;
}

function orderKey(c: Candidate): [string, number] {
  const seq = isPlain(c.record.entry) && typeof c.record.entry.seq === 'number' ? c.record.entry.seq : 0;
  return [c.record.quarantinedAt, seq];
}

export async function adoptQuarantined(deps: AdoptionDeps): Promise<AdoptionOutcome> {
  const { account, quarantine } = deps;
  const outcome: AdoptionOutcome = { sessionChanged: false, adopted: 0, stranded: {}, later: 0 };
  const accountId = account.accountId;

  // 1. Candidates.
  const all = await quarantine.records.toArray();
  const adoptedKeys = new Set((await account.db.adoptions.toCollection().primaryKeys()) as string[]);
  const done = all.filter((r) => adoptedKeys.has(r.key));
  if (done.length > 0) await quarantine.records.bulkDelete(done.map((r) => r.key));
  const candidates = all.filter((r) => !adoptedKeys.has(r.key) && !r.stranded).map(toCandidate);
  if (candidates.length === 0) return outcome;

  // 2-4. Consult the service, all within one time budget.
  type Consulted =
    | { kind: 'later' }
    | { kind: 'changed' }
    | { kind: 'local-only'; verdicts: Map<string, KeepReason> }
    | { kind: 'classified'; verdicts: Map<string, KeepReason>; classes: ClassMap };
  const consult = async (): Promise<Consulted> => {
    const s1 = await deps.sessionInfo();
    if (!s1) return { kind: 'later' };
    if (s1.userId !== accountId) return { kind: 'changed' };
    const verdicts = new Map<string, KeepReason>();
    for (const c of candidates) {
      const v = localVerdict(c, s1);
      if (v) verdicts.set(c.key, v);
    }
    const needService = candidates.filter((c) => !verdicts.has(c.key));
    if (needService.length === 0) return { kind: 'local-only', verdicts };
    const ids = { project: [] as string[], song: [] as string[] };
    for (const c of needService) {
      if (c.entityType === 'song' || c.entityType === 'project') ids[c.entityType].push(c.entityId);
      if (c.requires && c.requires.entityId.length >= 1 && c.requires.entityId.length <= 128) ids.project.push(c.requires.entityId);
    }
    let classes: ClassMap;
    try {
      classes = await classifyWithBudget(ids, deps.classify);
    } catch {
      return { kind: 'local-only', verdicts };
    }
    const s2 = await deps.sessionInfoAgain();
    if (s2 && s2.userId !== accountId) return { kind: 'changed' };
    if (!s2 || s2.signedInAt !== s1.signedInAt) return { kind: 'later' };
    return { kind: 'classified', verdicts, classes };
  };
  let consulted: Consulted;
  try {
    consulted = await withTimeout(consult(), CONSULT_TIMEOUT_MS, 'Checking left-over changes');
  } catch {
    consulted = { kind: 'later' };
  }
  if (consulted.kind === 'later') {
    outcome.later = candidates.length;
    return outcome;
  }
  if (consulted.kind === 'changed') {
    outcome.sessionChanged = true;
    outcome.later = candidates.length;
    return outcome;
  }

  const decisions = new Map<string, Decision>();
  for (const c of candidates) {
    const v = consulted.verdicts.get(c.key);
    if (v) decisions.set(c.key, { kind: 'keep', reason: v });
  }
  if (consulted.kind === 'classified') {
    const classOf = (type: string, id: string) => consulted.classes.get(type)?.get(id) ?? null;
    for (const c of candidates) {
      if (decisions.has(c.key)) continue;
      const cls = classOf(c.entityType, c.entityId);
      if (cls === null) decisions.set(c.key, { kind: 'retry-later' });
      else if ((c.op === 'create' && cls === 'unknown') || (c.op !== 'create' && cls === 'owned')) decisions.set(c.key, { kind: 'adopt' });
      else decisions.set(c.key, { kind: 'keep', reason: 'server-disagrees' });
    }
    // Dependencies: a song created in a project needs that project to be ours.
    const resolveDep = (c: Candidate, visiting: Set<string>): Decision => {
      const req = c.requires!;
      if (req.entityId.length < 1 || req.entityId.length > 128 || visiting.has(c.key)) return { kind: 'keep', reason: 'dependency-not-owned' };
      if (classOf(req.entityType, req.entityId) === 'owned') return { kind: 'adopt' };
      const creators = candidates.filter((o) => o.entityType === req.entityType && o.entityId === req.entityId && o.op === 'create');
      visiting.add(c.key);
      const creatorDecisions = creators.map((o) => (o.requires ? resolveDep(o, visiting) : decisions.get(o.key)));
      visiting.delete(c.key);
      if (creatorDecisions.some((d) => d?.kind === 'adopt')) return { kind: 'adopt' };
      if (classOf(req.entityType, req.entityId) === null || creatorDecisions.some((d) => d?.kind === 'retry-later')) return { kind: 'retry-later' };
      return { kind: 'keep', reason: 'dependency-not-owned' };
    };
    for (const c of candidates) {
      if (c.requires && decisions.get(c.key)?.kind === 'adopt') decisions.set(c.key, resolveDep(c, new Set()));
    }
  }

  // 6. Keeps that may resolve once a pending create lands wait instead of stranding.
  const outboxCreates = new Set((await account.outbox.list()).filter((e) => e.op === 'create').map((e) => e.entityId));
  const beingCreated = (type: string, id: string) =>
    candidates.some((o) => o.entityType === type && o.entityId === id && o.op === 'create' && decisions.get(o.key)?.kind === 'adopt') ||
    (type === 'song' && outboxCreates.has(id));
  const waits = new Set<string>();
  for (const c of candidates) {
    const d = decisions.get(c.key);
    if (d?.kind !== 'keep') continue;
    if (d.reason === 'dependency-not-owned' && c.requires && beingCreated(c.requires.entityType, c.requires.entityId)) waits.add(c.key);
    if (d.reason === 'server-disagrees' && (c.op === 'update' || c.op === 'delete') && beingCreated(c.entityType, c.entityId)) waits.add(c.key);
  }

  // 7. Adopt songs, oldest first, with numbers below every outbox entry.
  const strand = new Map<string, KeepReason>();
  for (const c of candidates) {
    const d = decisions.get(c.key);
    if (d?.kind === 'keep' && !waits.has(c.key)) strand.set(c.key, d.reason);
  }
  const adopting = candidates
    .filter((c) => decisions.get(c.key)?.kind === 'adopt' && c.entityType === 'song')
    .sort((a, b) => {
      const [qa, sa] = orderKey(a);
      const [qb, sb] = orderKey(b);
      return qa < qb ? -1 : qa > qb ? 1 : sa - sb;
    });
  const adoptedNow: string[] = [];
  if (adopting.length > 0) {
    const existing = await account.outbox.list();
    const lowest = Math.min(0, ...existing.map((e) => e.seq));
    let next = lowest - adopting.length;
    const db = account.db;
    for (const c of adopting) {
      const seq = next++;
      if (c.requires && consulted.kind === 'classified' && consulted.classes.get('project')?.get(c.requires.entityId) !== 'owned') {
        continue; // its project is still being created: wait
      }
      await db.transaction('rw', db.songs, db.outbox, db.adoptions, async () => {
        if (await db.adoptions.get(c.key)) {
          adoptedNow.push(c.key);
          return;
        }
        const entries = await db.outbox.where('entityId').equals(c.entityId).toArray();
        if (entries.some((e) => e.seq < 0)) return;
        const row = await db.songs.get(c.entityId);
        if (entries.length > 0 || row?._dirty === 1) {
          strand.set(c.key, 'target-has-pending-change');
          return;
        }
        if (await db.outbox.get(seq)) return;
        const legacy = c.record.entry as Plain;
        const content = (isPlain(c.record.row) ? c.record.row : isPlain(legacy.payload) ? legacy.payload : null) as Plain | null;
        if (content) {
          const { _dirty: _d, ...rest } = content;
          void _d;
          await db.songs.put({ ...(rest as unknown as SongRecord), id: c.entityId, _dirty: 1 });
        } else if (c.op === 'delete' && row) {
          await db.songs.put({ ...row, deletedAt: row.deletedAt ?? new Date().toISOString(), _dirty: 1 });
        }
        const entry: OutboxEntry = {
          seq,
          entityType: 'song',
          entityId: c.entityId,
          op: c.op!,
          payload: c.op === 'delete' ? null : ((isPlain(legacy.payload) ? legacy.payload : content) as unknown as SongRecord),
          baseUpdatedAt: typeof legacy.baseUpdatedAt === 'string' ? legacy.baseUpdatedAt : null,
          attempts: 0,
          createdAt: typeof legacy.createdAt === 'string' ? legacy.createdAt : new Date().toISOString(),
        };
        await db.outbox.add(entry);
        await db.adoptions.put({ key: c.key });
        adoptedNow.push(c.key);
      });
    }
  }

  // 8. Record the outcome in the quarantine.
  await quarantine.transaction('rw', quarantine.records, async () => {
    for (const [key, reason] of strand) {
      const r = await quarantine.records.get(key);
      if (r && !r.stranded) await quarantine.records.put({ ...r, stranded: reason });
    }
    await quarantine.records.bulkDelete(adoptedNow);
  });
  outcome.adopted = adoptedNow.length;
  for (const reason of strand.values()) outcome.stranded[reason] = (outcome.stranded[reason] ?? 0) + 1;
  outcome.later = candidates.length - outcome.adopted - strand.size;
  return outcome;
}

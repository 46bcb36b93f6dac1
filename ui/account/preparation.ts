// Preparing an account's local data after sign-in, once per account id per
// window: move earlier releases' data aside, open the account database under
// its shared lock, adopt what provably belongs to this account, and start the
// song engine. Every component asking for the same account shares one
// preparation; it closes on the turn after the last holder lets go.
import { valueWithin } from '../platform/async';
import { withExclusiveLock } from '../platform/locks';
import { accountScopedKey, storageGet, storageKeys, storageRemove, storageSet } from '../platform/storage';
import { currentBinding, holdPreferences } from '../settings/binding';
import { adoptUnscopedPreferences, type SessionClock } from '../settings/adoption';
import { adoptQuarantined, type SessionAnswer } from './adoption';
import { migrateLegacy } from './legacyMigration';
import { LAST_SONG_KEY, OpenAccount, QuarantineDatabase, SONG_CURSOR_KEY, type ClosedReason } from './localDb';
import { queryClient, service } from './serviceClient';
import { deleteRecordingsOfSong, moveRecordings } from './recordings';
import { SongNotices, songEngineCallbacks } from './songNotices';
import { createSongTransport } from './songTransport';
import { SyncEngine } from './syncEngine';

export const MIGRATION_LOCK = 'songloft-sync-migration';
const SESSION_CHECK_MS = 4000;

export const GOALS_KEY = 'songloft_goals_stats';
export const GOALS_TAKER_KEY = 'songloft_legacy_device_data_taker';
const UNSCOPED_REMOVED_ON_PREPARE = ['songloft:rhyme:recent', 'songloft_daily_reminder_shown_at', 'songloft_weekly_report_shown_at'];
const BANNER_KEY = 'songloft.emailVerifyBanner.dismissed';

export interface PreparedAccount {
  account: OpenAccount;
  sessionChanged: boolean;
  engines: SyncEngine[];
  songEngine: SyncEngine | null;
  /** Conflicts, refused creates and failed syncs for the workspace to show. */
  notices: SongNotices;
}

export interface PreparationServices {
  sessionInfo: () => Promise<{ userId: string; signedInAt: number | null; serverNow: number } | null>;
  classify: (entityType: 'project' | 'song', ids: string[]) => Promise<{ owned: string[]; foreign: string[]; unknown: string[] }>;
  createEngine?: (account: OpenAccount, isOpen: () => boolean, notices: SongNotices) => SyncEngine | null;
}

function defaultServices(): PreparationServices {
  return {
    sessionInfo: () => service().sync.sessionInfo.query(),
    classify: (entityType, ids) => service().sync.classifyIds.mutate({ entityType, ids }),
  };
}

export function defaultSongEngine(account: OpenAccount, isOpen: () => boolean, notices: SongNotices): SyncEngine {
  const cursorKey = accountScopedKey(SONG_CURSOR_KEY, account.accountId);
  const purgeSong = async (id: string) => {
    await account.songs.purgeLocal(id);
    await deleteRecordingsOfSong(id);
  };
  return new SyncEngine({
    entityType: 'song',
    songs: account.songs,
    outbox: account.outbox,
    transport: createSongTransport(service, isOpen, {
      versionPreferences: () => {
        const binding = currentBinding();
        return binding.accountId === account.accountId ? binding.store.getSnapshot().versions : null;
      },
      refresh: (keys) => {
        for (const queryKey of keys) void queryClient.invalidateQueries({ queryKey });
      },
      purged: deleteRecordingsOfSong,
    }),
    cursor: { load: () => storageGet(cursorKey), save: (c) => storageSet(cursorKey, c) },
    ...songEngineCallbacks(notices, { purgeSong, moveRecordings }),
  });
}

function cleanUnscopedKeys(accountId: string): void {
  storageRemove(SONG_CURSOR_KEY);
  const lastSong = storageGet(LAST_SONG_KEY);
  const scopedLast = accountScopedKey(LAST_SONG_KEY, accountId);
  if (lastSong !== null && storageGet(scopedLast) === null) storageSet(scopedLast, lastSong);
  storageRemove(LAST_SONG_KEY);
  for (const key of storageKeys('local')) if (/^sp_oauth_[^:]+$/.test(key)) storageRemove(key);
  for (const key of UNSCOPED_REMOVED_ON_PREPARE) storageRemove(key);
  storageRemove(BANNER_KEY, 'session');
}

/** The first account to sign in on this machine inherits the unscoped goal statistics. */
export function takeOverLegacyGoals(accountId: string): void {
  const legacy = storageGet(GOALS_KEY);
  if (legacy === null) return;
  const taker = storageGet(GOALS_TAKER_KEY);
  if (taker !== null && taker !== accountId) return;
  const scoped = accountScopedKey(GOALS_KEY, accountId);
  if (storageGet(scoped) === null) storageSet(scoped, legacy);
  storageSet(GOALS_TAKER_KEY, accountId);
  storageRemove(GOALS_KEY);
}

export class Preparation {
  readonly result: Promise<PreparedAccount>;
  private holders = 0;
  private closedFlag = false;
  private closing: Promise<void> | null = null;
  private releaseSettings: (() => Promise<void>) | null = null;
  private closedListeners = new Set<(reason: ClosedReason) => void>();
  private closedReason: ClosedReason | null = null;
  private cleanups: (() => void)[] = [];
  private prepared: PreparedAccount | null = null;

  constructor(
    readonly accountId: string,
    private readonly services: PreparationServices,
    private readonly onClosed: () => void,
  ) {
    this.result = this.prepare();
  }

  get closed(): boolean {
    return this.closedFlag;
  }

  hold(): void {
    this.holders++;
  }

  /** Returns true when this was the last holder. */
  release(): boolean {
    this.holders--;
    return this.holders <= 0;
  }

  get holderCount(): number {
    return this.holders;
  }

  onClosedElsewhere(listener: (reason: ClosedReason) => void): () => void {
    if (this.closedReason) listener(this.closedReason);
    this.closedListeners.add(listener);
    return () => this.closedListeners.delete(listener);
  }

  reportClosedElsewhere(reason: ClosedReason): void {
    if (this.closedReason) return;
    this.closedReason = reason;
    for (const l of [...this.closedListeners]) l(reason);
  }

  private async prepare(): Promise<PreparedAccount> {
    const accountId = this.accountId;
    let session: Promise<SessionAnswer | null> | null = null;
    const sessionOnce = () => {
      session ??= this.checkSession();
      return session;
    };
    let account: OpenAccount | null = null;
    let sessionChanged = false;
    const open = () => OpenAccount.open(accountId, (reason) => this.reportClosedElsewhere(reason));
    await withExclusiveLock(MIGRATION_LOCK, async () => {
      try {
        await migrateLegacy();
        cleanUnscopedKeys(accountId);
        account = await open();
        const quarantine = new QuarantineDatabase();
        try {
          const outcome = await adoptQuarantined({
            account,
            quarantine,
            sessionInfo: sessionOnce,
            sessionInfoAgain: () => this.checkSession(),
            classify: this.services.classify,
          });
          sessionChanged = outcome.sessionChanged;
        } finally {
          quarantine.close();
        }
        if (storageGet('songloft_preferences') !== null && storageGet(accountScopedKey('songloft_preferences', accountId)) === null) {
          const s = await sessionOnce();
          const clock: SessionClock | null = s && s.userId === accountId ? { serverNow: s.serverNow, deviceNow: s.deviceNow, signedInAt: s.signedInAt } : null;
          adoptUnscopedPreferences(accountId, clock);
        } else {
          adoptUnscopedPreferences(accountId, null);
        }
        if (!sessionChanged) takeOverLegacyGoals(accountId);
      } catch (e) {
        console.warn('[Sync] account preparation step failed; continuing without adoption', e);
        adoptUnscopedPreferences(accountId, null);
        if (!sessionChanged) takeOverLegacyGoals(accountId);
        account ??= await open();
      }
    });
    const opened = account as unknown as OpenAccount;
    try {
      return this.startOn(opened, sessionChanged);
    } catch (e) {
      // Nobody will get a handle to this database: close it here, or it and its
      // shared lock stay held until the window closes.
      for (const c of this.cleanups) c();
      this.cleanups = [];
      const release = this.releaseSettings;
      this.releaseSettings = null;
      await Promise.resolve(release?.()).catch(() => {});
      await opened.close();
      throw e;
    }
  }

  private startOn(opened: OpenAccount, sessionChanged: boolean): PreparedAccount {
    const accountId = this.accountId;
    const isOpen = () => !this.closedFlag && opened.isOpen;
    const prepared: PreparedAccount = { account: opened, sessionChanged, engines: [], songEngine: null, notices: new SongNotices(isOpen) };
    if (this.closedFlag) return prepared;
    if (!sessionChanged) {
      this.releaseSettings = holdPreferences(accountId);
      const engine = (this.services.createEngine ?? defaultSongEngine)(opened, isOpen, prepared.notices);
      if (engine) {
        prepared.engines.push(engine);
        prepared.songEngine = engine;
        void engine.start();
        if (typeof window !== 'undefined') {
          const online = () => void engine.wake().catch(() => {});
          const unload = () => void engine.flushNow().catch(() => {});
          window.addEventListener('online', online);
          window.addEventListener('beforeunload', unload);
          this.cleanups.push(() => window.removeEventListener('online', online));
          this.cleanups.push(() => window.removeEventListener('beforeunload', unload));
        }
      }
    }
    this.prepared = prepared;
    return prepared;
  }

  private async checkSession(): Promise<SessionAnswer | null> {
    const answer = await valueWithin(this.services.sessionInfo(), SESSION_CHECK_MS, null);
    if (!answer) return null;
    return { ...answer, deviceNow: Date.now() };
  }

  /** Stops the engines, lets go of the settings binding and closes the database (once). */
  close(): Promise<void> {
    this.closing ??= (async () => {
      this.closedFlag = true;
      this.onClosed();
      for (const c of this.cleanups) c();
      this.cleanups = [];
      const prepared = this.prepared ?? (await this.result.catch(() => null));
      for (const e of prepared?.engines ?? []) e.stop();
      // Settings edited just before closing are sent while the session still stands.
      const settingsReleased = this.releaseSettings?.();
      this.releaseSettings = null;
      await settingsReleased;
      await prepared?.account.close();
    })();
    return this.closing;
  }
}

const preparations = new Map<string, Preparation>();
let servicesOverride: PreparationServices | null = null;

/** Tests substitute the service calls and the engine. */
export function setPreparationServices(services: PreparationServices | null): void {
  servicesOverride = services;
}

/** Joins (or starts) the preparation for `accountId`; the returned function lets go of it. */
export function acquirePreparation(accountId: string): { preparation: Preparation; release: () => void } {
  let prep = preparations.get(accountId);
  if (!prep || prep.closed) {
    const created: Preparation = new Preparation(accountId, servicesOverride ?? defaultServices(), () => {
      if (preparations.get(accountId) === created) preparations.delete(accountId);
    });
    prep = created;
    preparations.set(accountId, prep);
  }
  const mine = prep;
  mine.hold();
  let released = false;
  return {
    preparation: mine,
    release: () => {
      if (released) return;
      released = true;
      if (mine.release()) {
        // Closing waits a turn so a remount (or a second component) can take it over.
        setTimeout(() => {
          if (mine.holderCount <= 0) void mine.close();
        }, 0);
      }
    },
  };
}

// Keeps one account's preferences in step with the copy on the service:
// local edits are sent section by section after a quiet period, and a
// reconcile takes the service's copy unless local edits are newer.
import { CURRENT_SCHEMA_VERSION, freshMeta, normalizePreferences, type Preferences, type PreferencesMeta, type SectionName } from './preferences';
import type { PreferencesStore } from './store';

export interface RemotePreferences {
  preferences: unknown;
  updatedAt: string | null;
}

export interface PreferencesTransport {
  fetchRemote(): Promise<RemotePreferences | null>;
  patchRemote(partial: Partial<Record<SectionName, unknown>>): Promise<void>;
  pushRemote(record: Preferences): Promise<void>;
}

export interface MetaStorage {
  load(): PreferencesMeta;
  save(meta: PreferencesMeta): void;
}

export interface PreferencesSyncOptions {
  store: PreferencesStore;
  transport: PreferencesTransport;
  meta: MetaStorage;
  debounceMs?: number;
  now?: () => Date;
  onError?: (error: unknown) => void;
}

export class PreferencesSyncEngine {
  private meta: PreferencesMeta;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private inFlight: Promise<void> | null = null;
  private unsubscribe: (() => void) | undefined;
  private fullPushAllowed = true;
  private readonly store: PreferencesStore;
  private readonly transport: PreferencesTransport;
  private readonly metaStorage: MetaStorage;
  private readonly debounceMs: number;
  private readonly now: () => Date;
  private readonly onError: (error: unknown) => void;

  constructor(options: PreferencesSyncOptions) {
    this.store = options.store;
    this.transport = options.transport;
    this.metaStorage = options.meta;
    this.debounceMs = options.debounceMs ?? 1500;
    this.now = options.now ?? (() => new Date());
    this.onError = options.onError ?? (() => {});
    this.meta = this.loadMeta();
  }

  private loadMeta(): PreferencesMeta {
    try {
      return this.metaStorage.load();
    } catch {
      return freshMeta();
    }
  }

  private saveMeta(): void {
    try {
      this.metaStorage.save(this.getMeta());
    } catch {
      // Bookkeeping that cannot be written is rebuilt by the next reconcile.
    }
  }

  private get prefs(): Preferences {
    return this.store.getSnapshot();
  }

  getMeta(): PreferencesMeta {
    return { ...this.meta, dirtySections: [...this.meta.dirtySections] };
  }

  /** Subscribes to local edits and, when allowed, reconciles; a failure of that reconcile is returned to the caller. */
  async start(): Promise<void> {
    this.unsubscribe?.();
    this.unsubscribe = this.store.subscribe((change) => {
      if (change.origin !== 'local' || !this.prefs.sync.includePreferences) return;
      const dirty = new Set(this.meta.dirtySections);
      for (const s of change.sections) dirty.add(s);
      this.meta = { ...this.meta, dirtySections: [...dirty], localUpdatedAt: this.now().toISOString() };
      this.saveMeta();
      this.schedule();
    });
    if (this.prefs.sync.includePreferences && this.prefs.sync.syncOnStartup) await this.reconcile();
  }

  stop(): void {
    this.unsubscribe?.();
    this.unsubscribe = undefined;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  private schedule(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.flushNow().catch((e) => this.onError(e));
    }, this.debounceMs);
  }

  async flushNow(): Promise<void> {
    while (this.inFlight) await this.inFlight.catch(() => {});
    if (!this.prefs.sync.includePreferences || this.meta.dirtySections.length === 0) return;
    const names = [...this.meta.dirtySections];
    const snapshot = this.prefs;
    const partial = Object.fromEntries(names.map((n) => [n, snapshot[n]])) as Partial<Record<SectionName, unknown>>;
    const run = (async () => {
      await this.transport.patchRemote(partial);
      this.meta = {
        ...this.meta,
        dirtySections: this.meta.dirtySections.filter((s) => !names.includes(s)),
        lastSyncedAt: this.now().toISOString(),
      };
      this.saveMeta();
    })();
    this.inFlight = run;
    try {
      await run;
    } finally {
      if (this.inFlight === run) this.inFlight = null;
    }
  }

  async reconcile(): Promise<void> {
    if (!this.prefs.sync.includePreferences) return;
    const remote = await this.transport.fetchRemote();
    if (remote === null || remote.preferences === null || remote.preferences === undefined) {
      if (this.fullPushAllowed) {
        await this.transport.pushRemote(this.prefs);
        this.meta = { ...this.meta, dirtySections: [], lastSyncedAt: this.now().toISOString() };
        this.saveMeta();
      }
      return;
    }
    const remoteVersion = (remote.preferences as { schemaVersion?: unknown }).schemaVersion;
    if (typeof remoteVersion === 'number' && Number.isInteger(remoteVersion) && remoteVersion > CURRENT_SCHEMA_VERSION) {
      // A newer client owns the record's shape; a whole push from here would drop its fields.
      this.fullPushAllowed = false;
    }
    const local = this.meta.localUpdatedAt;
    const localNewer =
      local !== null && (remote.updatedAt === null || Date.parse(local) > Date.parse(remote.updatedAt));
    if (this.meta.dirtySections.length > 0 && localNewer) {
      await this.flushNow();
      return;
    }
    this.store.replaceAll(normalizePreferences(remote.preferences), 'sync');
    this.meta = { ...this.meta, dirtySections: [], lastSyncedAt: this.now().toISOString() };
    this.saveMeta();
  }

  /** Never rejects: what it could not send stays dirty in the bookkeeping for the next start. */
  flushOnExit(): Promise<void> {
    if (!this.prefs.sync.includePreferences || !this.prefs.sync.syncOnExit) return Promise.resolve();
    return this.flushNow().catch((e) => console.warn('[Settings] last settings flush failed; the edits are sent at the next start', e));
  }
}

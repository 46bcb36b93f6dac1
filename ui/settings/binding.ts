// Which account's preferences this window is using. Exactly one binding is
// current; with no account the record is fresh defaults held in memory and
// nothing is written, so a signed-out window never touches anyone's settings.
import { valueWithin } from '../platform/async';
import { accountScopedKey, onStorageKeyChange, storageGet, storageSet } from '../platform/storage';
import { parseMeta, type PreferencesMeta } from './preferences';
import { PreferencesStore, type StorageAdapter } from './store';
import { PreferencesSyncEngine, type PreferencesTransport } from './syncEngine';

export const PREFERENCES_KEY = 'songloft_preferences';
export const PREFERENCES_META_KEY = 'songloft_preferences_meta';

export interface Binding {
  readonly accountId: string | null;
  readonly store: PreferencesStore;
  readonly engine: PreferencesSyncEngine | null;
}

interface InternalBinding extends Binding {
  holders: number;
  /** Its adapter and transport may still write; false once its last flush is over. */
  active: boolean;
  /** Replaced, but its last flush is still sending the edits made before the switch. */
  leaving: boolean;
  /** Stops the binding; settles when its last flush has been answered (or gave up). */
  teardown: () => Promise<void>;
}

/** A sign-out waits at most this long for the last settings flush. */
export const FINAL_FLUSH_LIMIT_MS = 5000;

// A replaced binding may still send, but only the flush it started while it was current.
const mayWrite = (b: InternalBinding): boolean => b.active && (current === b || b.leaving);

/** Builds the transport for an account's engine; registered by the shell (it needs the service client). */
export type TransportFactory = (accountId: string, isCurrentStore: () => boolean) => PreferencesTransport;

let transportFactory: TransportFactory | null = null;
let errorHandler: (error: unknown) => void = () => {};

export function configurePreferencesSync(factory: TransportFactory | null, onError: (error: unknown) => void = () => {}): void {
  transportFactory = factory;
  errorHandler = onError;
}

function accountless(): InternalBinding {
  const store = new PreferencesStore({ load: () => null, save: () => {} });
  return {
    accountId: null,
    store,
    engine: null,
    holders: 0,
    active: true,
    leaving: false,
    teardown: async () => store.dispose(),
  };
}

let current: InternalBinding = accountless();
const bindingListeners = new Set<() => void>();

function makeAccountBinding(accountId: string): InternalBinding {
  const key = accountScopedKey(PREFERENCES_KEY, accountId);
  const metaKey = accountScopedKey(PREFERENCES_META_KEY, accountId);
  const binding = { accountId, holders: 0, active: true, leaving: false } as InternalBinding;
  const adapter: StorageAdapter = {
    load: () => storageGet(key),
    save: (text) => {
      // Only the final flush outlives the switch; the record itself stops being written at once.
      if (current === binding && binding.active) storageSet(key, text);
    },
    subscribeExternal: (callback) => onStorageKeyChange(key, callback),
  };
  const store = new PreferencesStore(adapter);
  let engine: PreferencesSyncEngine | null = null;
  const cleanups: (() => void)[] = [];
  if (transportFactory) {
    engine = new PreferencesSyncEngine({
      store,
      transport: transportFactory(accountId, () => mayWrite(binding)),
      meta: {
        load: (): PreferencesMeta => parseMeta(storageGet(metaKey)),
        save: (meta) => {
          if (mayWrite(binding)) storageSet(metaKey, JSON.stringify(meta));
        },
      },
      onError: (e) => errorHandler(e),
    });
    const e = engine;
    void e.start().catch((err) => errorHandler(err));
    if (typeof window !== 'undefined') {
      const onUnload = () => {
        if (current === binding && binding.active) void e.flushOnExit();
      };
      const onOnline = () => {
        void e.reconcile().catch((err) => errorHandler(err));
      };
      window.addEventListener('beforeunload', onUnload);
      window.addEventListener('online', onOnline);
      cleanups.push(() => window.removeEventListener('beforeunload', onUnload));
      cleanups.push(() => window.removeEventListener('online', onOnline));
    }
  }
  Object.assign(binding, {
    store,
    engine,
    teardown: async () => {
      for (const c of cleanups) c();
      // The last flush reads the record at once, so it must start before anything is stopped.
      const last = engine ? engine.flushOnExit() : Promise.resolve();
      engine?.stop();
      store.dispose();
      await valueWithin(last, FINAL_FLUSH_LIMIT_MS, undefined);
    },
  });
  return binding;
}

function replace(next: InternalBinding): Promise<void> {
  const old = current;
  // Edits made just before a sign-out are still this account's: the old
  // binding keeps sending until its last flush is answered, and only then
  // stops writing, so nothing of it lands after the account is gone.
  old.leaving = true;
  const finished = old.teardown().finally(() => {
    old.leaving = false;
    old.active = false;
  });
  current = next;
  for (const l of [...bindingListeners]) l();
  return finished;
}

export function currentBinding(): Binding {
  return current;
}

export function subscribeBinding(listener: () => void): () => void {
  bindingListeners.add(listener);
  return () => bindingListeners.delete(listener);
}

/**
 * Takes the binding for `accountId`; the returned function releases this hold
 * (once) and settles when the account's last settings flush is over.
 */
export function holdPreferences(accountId: string): () => Promise<void> {
  if (current.accountId !== accountId) void replace(makeAccountBinding(accountId));
  const mine = current;
  mine.holders++;
  let released: Promise<void> | null = null;
  return () => {
    if (released) return released;
    released = Promise.resolve();
    if (current !== mine) return released;
    mine.holders--;
    if (mine.holders <= 0) released = replace(accountless());
    return released;
  };
}

export function isCurrentStore(store: PreferencesStore): boolean {
  return current.store === store && mayWrite(current);
}

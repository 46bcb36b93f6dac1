// Which account's preferences this window is using. Exactly one binding is
// current; with no account the record is fresh defaults held in memory and
// nothing is written, so a signed-out window never touches anyone's settings.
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
  active: boolean;
  teardown: () => void;
}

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
  return { accountId: null, store, engine: null, holders: 0, active: true, teardown: () => store.dispose() };
}

let current: InternalBinding = accountless();
const bindingListeners = new Set<() => void>();

function makeAccountBinding(accountId: string): InternalBinding {
  const key = accountScopedKey(PREFERENCES_KEY, accountId);
  const metaKey = accountScopedKey(PREFERENCES_META_KEY, accountId);
  const binding = { accountId, holders: 0, active: true } as InternalBinding;
  const adapter: StorageAdapter = {
    load: () => storageGet(key),
    save: (text) => {
      if (binding.active) storageSet(key, text);
    },
    subscribeExternal: (callback) => onStorageKeyChange(key, callback),
  };
  const store = new PreferencesStore(adapter);
  let engine: PreferencesSyncEngine | null = null;
  const cleanups: (() => void)[] = [];
  if (transportFactory) {
    engine = new PreferencesSyncEngine({
      store,
      transport: transportFactory(accountId, () => current === binding && binding.active),
      meta: {
        load: (): PreferencesMeta => parseMeta(storageGet(metaKey)),
        save: (meta) => {
          if (current === binding && binding.active) storageSet(metaKey, JSON.stringify(meta));
        },
      },
      onError: (e) => errorHandler(e),
    });
    const e = engine;
    void e.start().catch((err) => errorHandler(err));
    if (typeof window !== 'undefined') {
      const onUnload = () => {
        if (current === binding && binding.active) e.flushOnExit();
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
    teardown: () => {
      for (const c of cleanups) c();
      if (engine) {
        engine.flushOnExit();
        engine.stop();
      }
      store.dispose();
    },
  });
  return binding;
}

function replace(next: InternalBinding): void {
  const old = current;
  current = next;
  old.teardown();
  // The old adapter's writes stop only after its engine's last flush has read the record.
  old.active = false;
  for (const l of [...bindingListeners]) l();
}

export function currentBinding(): Binding {
  return current;
}

export function subscribeBinding(listener: () => void): () => void {
  bindingListeners.add(listener);
  return () => bindingListeners.delete(listener);
}

/** Takes the binding for `accountId`; the returned function releases this hold (once). */
export function holdPreferences(accountId: string): () => void {
  if (current.accountId !== accountId) replace(makeAccountBinding(accountId));
  const mine = current;
  mine.holders++;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    if (current !== mine) return;
    mine.holders--;
    if (mine.holders <= 0) replace(accountless());
  };
}

export function isCurrentStore(store: PreferencesStore): boolean {
  return current.store === store && current.active;
}

import { createContext, useContext, useSyncExternalStore, type ReactNode } from 'react';
import { currentBinding, subscribeBinding } from './binding';
import type { Preferences, SectionName } from './preferences';
import type { PreferencesStore } from './store';

export interface PreferencesContextValue {
  preferences: Preferences;
  updateSection: <S extends SectionName>(section: S, partial: Partial<Preferences[S]>) => void;
  flushPending: () => Promise<void>;
  store: PreferencesStore;
}

const PreferencesContext = createContext<PreferencesContextValue | null>(null);

function subscribeAll(onChange: () => void): () => void {
  let unsubStore = currentBinding().store.subscribe(onChange);
  const unsubBinding = subscribeBinding(() => {
    unsubStore();
    unsubStore = currentBinding().store.subscribe(onChange);
    onChange();
  });
  return () => {
    unsubStore();
    unsubBinding();
  };
}

export function PreferencesProvider({ children }: { children: ReactNode }) {
  const preferences = useSyncExternalStore(subscribeAll, () => currentBinding().store.getSnapshot());
  const binding = currentBinding();
  const value: PreferencesContextValue = {
    preferences,
    store: binding.store,
    updateSection: (section, partial) => binding.store.updateSection(section, partial),
    flushPending: () => binding.engine?.flushNow() ?? Promise.resolve(),
  };
  return <PreferencesContext.Provider value={value}>{children}</PreferencesContext.Provider>;
}

export function usePreferences(): PreferencesContextValue {
  const value = useContext(PreferencesContext);
  if (!value) throw new Error('usePreferences must be used within a PreferencesProvider');
  return value;
}

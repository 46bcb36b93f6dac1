// One account's preferences in memory, written through to storage on every
// change and told about changes other windows make to the stored copy.
import { freshDefaults, freshSection, normalizePreferences, SECTION_NAMES, type Preferences, type SectionName } from './preferences';

export type ChangeOrigin = 'local' | 'sync' | 'external';

export interface PreferencesChange {
  sections: SectionName[];
  origin: ChangeOrigin;
}

export interface StorageAdapter {
  load(): string | null;
  save(text: string): void;
  subscribeExternal?(callback: () => void): () => void;
}

export type ImportResult = { ok: true } | { ok: false; error: string };

function differingSections(a: Preferences, b: Preferences): SectionName[] {
  return SECTION_NAMES.filter((s) => JSON.stringify(a[s]) !== JSON.stringify(b[s]));
}

function loadFrom(adapter: StorageAdapter): Preferences {
  try {
    const text = adapter.load();
    if (text === null) return freshDefaults();
    return normalizePreferences(JSON.parse(text));
  } catch {
    return freshDefaults();
  }
}

export class PreferencesStore {
  private snapshot: Preferences;
  private listeners = new Set<(change: PreferencesChange) => void>();
  private unsubscribeExternal: (() => void) | undefined;

  constructor(private readonly adapter: StorageAdapter) {
    this.snapshot = loadFrom(adapter);
    this.unsubscribeExternal = adapter.subscribeExternal?.(() => this.reloadExternal());
  }

  getSnapshot = (): Preferences => this.snapshot;

  subscribe = (listener: (change: PreferencesChange) => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  updateSection<S extends SectionName>(section: S, partial: Partial<Preferences[S]>, origin: ChangeOrigin = 'local'): void {
    const next = { ...this.snapshot, [section]: { ...this.snapshot[section], ...partial } } as Preferences;
    this.commit(next, [section], origin);
  }

  patchField<S extends SectionName, F extends keyof Preferences[S]>(section: S, field: F, value: Preferences[S][F]): void {
    this.updateSection(section, { [field]: value } as unknown as Partial<Preferences[S]>);
  }

  replaceAll(record: Preferences, origin: ChangeOrigin = 'local'): void {
    const sections = differingSections(this.snapshot, record);
    if (sections.length === 0 && record.schemaVersion === this.snapshot.schemaVersion) return;
    this.commit(structuredClone(record), sections, origin);
  }

  reset(): void {
    this.replaceAll(freshDefaults());
  }

  resetSection(section: SectionName): void {
    this.updateSection(section, freshSection(section));
  }

  exportJson(): string {
    return JSON.stringify(this.snapshot, null, 2);
  }

  importJson(text: string): ImportResult {
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch (e) {
      const message = e instanceof Error ? e.message : '';
      return { ok: false, error: message || 'Invalid JSON' };
    }
    this.replaceAll(normalizePreferences(parsed));
    return { ok: true };
  }

  dispose(): void {
    this.unsubscribeExternal?.();
    this.unsubscribeExternal = undefined;
    this.listeners.clear();
  }

  private commit(next: Preferences, sections: SectionName[], origin: ChangeOrigin, persist = true): void {
    this.snapshot = Object.freeze(next) as Preferences;
    if (persist) {
      try {
        this.adapter.save(JSON.stringify(next));
      } catch {
        // The in-memory record stays authoritative.
      }
    }
    const change: PreferencesChange = { sections, origin };
    for (const l of [...this.listeners]) l(change);
  }

  private reloadExternal(): void {
    const next = loadFrom(this.adapter);
    const sections = differingSections(this.snapshot, next);
    if (sections.length === 0 && next.schemaVersion === this.snapshot.schemaVersion) return;
    // Another window already wrote this copy; writing it back would only echo.
    this.commit(next, sections, 'external', false);
  }
}

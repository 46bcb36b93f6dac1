import { afterEach, describe, expect, it, vi } from 'vitest';
import { freshDefaults, normalizePreferences, preferencesSchema } from './preferences';
import { PreferencesStore, type StorageAdapter } from './store';
import { PreferencesSyncEngine, type PreferencesTransport } from './syncEngine';
import { adoptUnscopedPreferences } from './adoption';
import { holdPreferences, currentBinding } from './binding';
import { formatDefault, settingsReference } from './registry';
import { storageGet, storageSet } from '../platform/storage';

describe('normalisation and migration', () => {
  it.each([
    ['v12 confidence display becomes flat', { schemaVersion: 12, rhyme: { displayMode: 'confidence' } }, (p: any) => {
      expect(p.rhyme.displayMode).toBe('flat');
      expect(p.schemaVersion).toBe(15);
    }],
    ['current confidence value stays', { schemaVersion: 15, rhyme: { displayMode: 'confidence' } }, (p: any) => expect(p.rhyme.displayMode).toBe('confidence')],
    ['shortcuts, unknown sections and fields are dropped', { schemaVersion: 8, shortcuts: {}, bogus: { a: 1 }, general: { nope: 1, autoSave: false } }, (p: any) => {
      expect(p).not.toHaveProperty('shortcuts');
      expect(p).not.toHaveProperty('bogus');
      expect(p.general).not.toHaveProperty('nope');
      expect(p.general.autoSave).toBe(false);
    }],
    ['stored conflict policy goes back to the default', { schemaVersion: 14, sync: { conflictResolution: 'local-wins' } }, (p: any) => expect(p.sync.conflictResolution).toBe('newest-wins')],
    ['a newer record keeps its version', { schemaVersion: 17 }, (p: any) => expect(p.schemaVersion).toBe(17)],
    ['a bad version counts as 1', { schemaVersion: 'x', shortcuts: 1 }, (p: any) => {
      expect(p.schemaVersion).toBe(15);
      expect(p).not.toHaveProperty('shortcuts');
    }],
    ['a section that is not an object keeps its defaults', { editor: [1], recording: { silero: { enterThreshold: 0.6 } } }, (p: any) => {
      expect(p.editor).toEqual(freshDefaults().editor);
      expect(p.recording.silero).toEqual({ enterThreshold: 0.6 });
    }],
    ['values are not range-checked', { appearance: { editorFontSize: 999 } }, (p: any) => expect(p.appearance.editorFontSize).toBe(999)],
  ])('%s', (_name, input, check) => {
    check(normalizePreferences(input));
  });

  it('turns anything but an object into fresh defaults, and the defaults satisfy the schema', () => {
    expect(normalizePreferences([1, 2])).toEqual(freshDefaults());
    expect(normalizePreferences(null)).toEqual(freshDefaults());
    expect(preferencesSchema.safeParse(freshDefaults()).success).toBe(true);
    const d = freshDefaults();
    expect(Object.keys(d)).toEqual(['schemaVersion', 'general', 'appearance', 'editor', 'rhyme', 'zezivudiz', 'metronome', 'recording', 'sync', 'notifications', 'goals', 'privacy', 'advanced', 'ai', 'versions', 'skins']);
    d.general.autoSave = false;
    expect(freshDefaults().general.autoSave).toBe(true);
  });
});

function memoryAdapter(initial: string | null = null) {
  let text = initial;
  let external: (() => void) | undefined;
  const saves: string[] = [];
  const adapter: StorageAdapter = {
    load: () => text,
    save: (t) => {
      text = t;
      saves.push(t);
    },
    subscribeExternal: (cb) => {
      external = cb;
      return () => (external = undefined);
    },
  };
  return { adapter, saves, setFromOtherWindow: (t: string) => ((text = t), external?.()) };
}

describe('PreferencesStore', () => {
  it('emits and writes nothing for an equal record, and the changed sections otherwise', () => {
    const m = memoryAdapter();
    const store = new PreferencesStore(m.adapter);
    const events: unknown[] = [];
    store.subscribe((e) => events.push(e));
    store.replaceAll(freshDefaults());
    expect(events).toEqual([]);
    expect(m.saves).toEqual([]);
    store.patchField('editor', 'focusMode', true);
    expect(events).toEqual([{ sections: ['editor'], origin: 'local' }]);
    expect(JSON.parse(m.saves[0]!).editor.focusMode).toBe(true);
  });

  it('imports an array as defaults and refuses text that is not JSON', () => {
    const store = new PreferencesStore(memoryAdapter(JSON.stringify({ general: { autoSave: false } })).adapter);
    expect(store.getSnapshot().general.autoSave).toBe(false);
    expect(store.importJson('[1,2]')).toEqual({ ok: true });
    expect(store.getSnapshot()).toEqual(freshDefaults());
    const bad = store.importJson('{');
    expect(bad.ok).toBe(false);
    expect(bad.ok === false && bad.error).toMatch(/JSON/);
    expect(JSON.parse(store.exportJson())).toEqual(freshDefaults());
    expect(store.exportJson()).toContain('\n  "general": {');
  });

  it('reloads another window’s write as an external change without writing it back', () => {
    const m = memoryAdapter();
    const store = new PreferencesStore(m.adapter);
    const events: unknown[] = [];
    store.subscribe((e) => events.push(e));
    const other = freshDefaults();
    other.appearance.theme = 'light';
    m.setFromOtherWindow(JSON.stringify(other));
    expect(events).toEqual([{ sections: ['appearance'], origin: 'external' }]);
    expect(m.saves).toEqual([]);
    expect(store.getSnapshot().appearance.theme).toBe('light');
  });
});

function fakeTransport(remote: { preferences: unknown; updatedAt: string | null } | null = null) {
  const calls: { kind: string; arg?: unknown }[] = [];
  const transport: PreferencesTransport = {
    fetchRemote: async () => (calls.push({ kind: 'fetch' }), remote),
    patchRemote: async (p) => void calls.push({ kind: 'patch', arg: p }),
    pushRemote: async (r) => void calls.push({ kind: 'push', arg: r }),
  };
  return { transport, calls };
}

describe('PreferencesSyncEngine', () => {
  afterEach(() => vi.useRealTimers());

  function engineWith(store: PreferencesStore, transport: PreferencesTransport) {
    let meta = { lastSyncedAt: null as string | null, dirtySections: [] as any[], localUpdatedAt: null as string | null };
    return new PreferencesSyncEngine({ store, transport, meta: { load: () => meta, save: (m) => (meta = m) } });
  }

  it('sends edits made within the debounce as one patch of complete sections', async () => {
    vi.useFakeTimers();
    const store = new PreferencesStore(memoryAdapter().adapter);
    const { transport, calls } = fakeTransport({ preferences: freshDefaults(), updatedAt: '2020-01-01T00:00:00Z' });
    const engine = engineWith(store, transport);
    await engine.start();
    calls.length = 0;
    store.patchField('general', 'autoSave', false);
    await vi.advanceTimersByTimeAsync(1000);
    store.patchField('general', 'spellCheck', false);
    store.patchField('editor', 'focusMode', true);
    await vi.advanceTimersByTimeAsync(1499);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toHaveLength(1);
    const sent = calls[0]!.arg as any;
    expect(Object.keys(sent).sort()).toEqual(['editor', 'general']);
    expect(sent.general).toEqual({ ...freshDefaults().general, autoSave: false, spellCheck: false });
    expect(engine.getMeta().dirtySections).toEqual([]);
    engine.stop();
  });

  it('reaches the service not at all when preference sync is off', async () => {
    vi.useFakeTimers();
    const off = freshDefaults();
    off.sync.includePreferences = false;
    const store = new PreferencesStore(memoryAdapter(JSON.stringify(off)).adapter);
    const { transport, calls } = fakeTransport();
    const engine = engineWith(store, transport);
    await engine.start();
    store.patchField('editor', 'focusMode', true);
    await vi.advanceTimersByTimeAsync(5000);
    await engine.flushNow();
    await engine.reconcile();
    expect(calls).toEqual([]);
  });

  it('never pushes a whole record over a newer client’s copy, and takes the remote copy as a sync change', async () => {
    const store = new PreferencesStore(memoryAdapter().adapter);
    const remote = { ...freshDefaults(), schemaVersion: 17, appearance: { ...freshDefaults().appearance, theme: 'light' } };
    const t = fakeTransport({ preferences: remote, updatedAt: '2026-01-01T00:00:00Z' });
    const engine = engineWith(store, t.transport);
    const events: unknown[] = [];
    store.subscribe((e) => events.push(e));
    await engine.reconcile();
    expect(store.getSnapshot().schemaVersion).toBe(17);
    expect(events).toEqual([{ sections: ['appearance'], origin: 'sync' }]);
    (t.transport as any).fetchRemote = async () => ({ preferences: null, updatedAt: null });
    await engine.reconcile();
    expect(t.calls.filter((c) => c.kind === 'push')).toEqual([]);
  });

  it('flushes instead of taking the remote copy when local edits are newer', async () => {
    const store = new PreferencesStore(memoryAdapter().adapter);
    const t = fakeTransport({ preferences: freshDefaults(), updatedAt: '2000-01-01T00:00:00Z' });
    const engine = engineWith(store, t.transport);
    await engine.start();
    store.patchField('editor', 'focusMode', true);
    await engine.reconcile();
    expect(t.calls.map((c) => c.kind)).toEqual(['fetch', 'fetch', 'patch']);
    expect(store.getSnapshot().editor.focusMode).toBe(true);
    engine.stop();
  });
});

describe('adoption of unscoped preferences', () => {
  const signedInAt = Date.parse('2026-03-01T10:00:00Z');
  const clock = { serverNow: signedInAt + 3600_000, deviceNow: signedInAt + 3600_000, signedInAt };
  const setup = (prefs: object | null, lastSyncedAt?: string | null) => {
    localStorage.clear();
    if (prefs) storageSet('songloft_preferences', JSON.stringify(prefs));
    if (lastSyncedAt !== undefined) storageSet('songloft_preferences_meta', JSON.stringify({ lastSyncedAt, dirtySections: [], localUpdatedAt: null }));
  };

  it.each([
    ['nothing stored', null, undefined, clock, 'absent'],
    ['synced 30 min after sign-in', {}, '2026-03-01T10:30:00Z', clock, 'adopted'],
    ['synced 3 min after sign-in', {}, '2026-03-01T10:03:00Z', clock, 'discarded'],
    ['synced in the future', {}, '2026-03-01T11:30:00Z', clock, 'discarded'],
    ['no seconds in the time', {}, '2026-03-01T10:30Z', clock, 'discarded'],
    ['never synced', {}, null, clock, 'discarded'],
    ['no clock', {}, '2026-03-01T10:30:00Z', null, 'kept'],
    ['no sign-in time', {}, '2026-03-01T10:30:00Z', { ...clock, signedInAt: null }, 'discarded'],
  ] as const)('%s', (_n, prefs, synced, c, outcome) => {
    setup(prefs, synced);
    expect(adoptUnscopedPreferences('u1', c as any)).toBe(outcome);
    if (outcome === 'adopted') expect(storageGet('songloft_preferences:u1')).toBe('{}');
    if (outcome === 'discarded' || outcome === 'adopted') expect(storageGet('songloft_preferences')).toBeNull();
    if (outcome === 'kept') expect(storageGet('songloft_preferences')).toBe('{}');
  });

  it('keeps an opt-out when the copy is discarded', () => {
    setup({ sync: { includePreferences: false } });
    expect(adoptUnscopedPreferences('u2', null)).toBe('discarded');
    expect(JSON.parse(storageGet('songloft_preferences:u2')!).sync.includePreferences).toBe(false);
  });
});

describe('account binding', () => {
  it('writes to the account key while held and falls back to unsaved defaults after release', () => {
    localStorage.clear();
    const release1 = holdPreferences('acc');
    const release2 = holdPreferences('acc');
    currentBinding().store.patchField('editor', 'focusMode', true);
    expect(JSON.parse(storageGet('songloft_preferences:acc')!).editor.focusMode).toBe(true);
    release1();
    release1();
    expect(currentBinding().accountId).toBe('acc');
    const store = currentBinding().store;
    release2();
    expect(currentBinding().accountId).toBeNull();
    store.patchField('editor', 'focusMode', false);
    expect(JSON.parse(storageGet('songloft_preferences:acc')!).editor.focusMode).toBe(true);
    expect(currentBinding().store.getSnapshot().editor.focusMode).toBe(false);
  });
});

describe('windows sharing an account', () => {
  it('reloads the stored copy when another window writes it, as an external change', () => {
    localStorage.clear();
    const release = holdPreferences('shared');
    const store = currentBinding().store;
    const seen: string[] = [];
    store.subscribe((c) => seen.push(`${c.origin}:${c.sections.join(',')}`));
    const other = JSON.parse(JSON.stringify(store.getSnapshot()));
    other.goals.streakTracking = true;
    localStorage.setItem('songloft_preferences:shared', JSON.stringify(other));
    window.dispatchEvent(new StorageEvent('storage', { key: 'songloft_preferences:shared' }));
    window.dispatchEvent(new StorageEvent('storage', { key: 'songloft_preferences:someone-else' }));
    expect(seen).toEqual(['external:goals']);
    expect(store.getSnapshot().goals.streakTracking).toBe(true);
    release();
  });
});

describe('settings reference', () => {
  it('formats defaults and lists labelled fields in record order', () => {
    expect([true, false, '', [], ['a', 'b'], { x: 1 }, 30, null].map(formatDefault)).toEqual(['On', 'Off', '(empty)', '(none)', 'a, b', '{"x":1}', '30', 'null']);
    const rows = settingsReference();
    const names = rows.map((r) => r.setting);
    expect(names.indexOf('Export File Name')).toBeLessThan(names.indexOf('Keep Deleted Items For'));
    expect(rows.find((r) => r.setting === 'Auto-prune Versions')?.default).toBe('On');
    expect(rows.find((r) => r.setting === 'Export File Name')?.default).toBe('{title}');
  });
});

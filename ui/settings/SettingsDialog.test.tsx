import { act, useSyncExternalStore } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshDefaults } from './preferences';
import SettingsDialog from './SettingsDialog';
import { PreferencesStore } from './store';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let container: HTMLDivElement;
let root: Root;
let store: PreferencesStore;
let saved: string[];
let onClose: ReturnType<typeof vi.fn<() => void>>;
let updates: [string, object][];

// The dialog over a real store, wired the way the workspace wires it.
function Harness() {
  const prefs = useSyncExternalStore(store.subscribe, store.getSnapshot);
  return (
    <SettingsDialog
      preferences={prefs}
      accountId="a1"
      theme="dark"
      onClose={onClose}
      updateSection={(s, p) => {
        updates.push([s, p]);
        store.updateSection(s, p);
      }}
      replaceAll={(r) => store.replaceAll(r)}
      resetAll={() => store.reset()}
      resetSection={(s) => store.resetSection(s)}
      exportSettings={async () => {}}
      importSettings={(t) => store.importJson(t)}
      onSignOut={() => {}}
      onAccountDeleted={() => {}}
      toast={() => {}}
      shortcuts={<p>keys</p>}
    />
  );
}

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  saved = [];
  updates = [];
  onClose = vi.fn<() => void>();
  store = new PreferencesStore({ load: () => null, save: (t) => void saved.push(t) });
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  act(() => root.render(<Harness />));
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const $ = (testId: string) => container.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
const click = (el: Element | null) => act(() => (el as HTMLElement).click());
const categories = () => [...container.querySelectorAll('[data-testid^="settings.category."]')].map((e) => e.getAttribute('data-testid')!.slice(18));
const open = (id: string) => click($(`settings.category.${id}`));
const control = (row: string) => $(`settings.row.${row}`)!.querySelector<HTMLInputElement & HTMLSelectElement>('select, input, [role="switch"]')!;
const selectedText = (row: string) => {
  const s = control(row);
  return s.options[s.selectedIndex]!.text;
};
function change(el: HTMLInputElement | HTMLSelectElement, value: string) {
  // React tracks the last value it saw; set through the prototype so the change registers.
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  });
}
const key = (target: Element, k: string) => act(() => void target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true })));

describe('settings dialog', () => {
  it('filters the categories by label or description and opens the first match on Enter', () => {
    expect(categories()).toHaveLength(19);
    const search = $('settings.search') as HTMLInputElement;
    change(search, 'SYNC');
    expect(categories()).toEqual(['sync']);
    change(search, 'timeout');
    expect(categories()).toEqual(['privacy']);
    key(search, 'Enter');
    expect($('settings.page.privacy')).not.toBeNull();
    change(search, 'zzz');
    expect(categories()).toEqual([]);
  });

  it('keeps deleted items "Forever" as null, and disables the choice while the bin is off', () => {
    expect(selectedText('general.trashRetentionDays')).toBe('30 days');
    const options = [...control('general.trashRetentionDays').options].map((o) => o.text);
    change(control('general.trashRetentionDays'), String(options.indexOf('Forever')));
    expect(store.getSnapshot().general.trashRetentionDays).toBeNull();
    expect(selectedText('general.trashRetentionDays')).toBe('Forever');
    expect(updates.at(-1)).toEqual(['general', { trashRetentionDays: null }]);
    expect($('settings.row.general.confirmBeforeDelete')!.textContent).toContain('Ask before moving a song to Recently Deleted');
    click(control('general.trashEnabled'));
    expect(store.getSnapshot().general.trashEnabled).toBe(false);
    expect(control('general.trashRetentionDays').disabled).toBe(true);
    expect($('settings.row.general.confirmBeforeDelete')!.textContent).toContain('Ask before permanently deleting a song');
  });

  it('shows a stored "confidence" display as None and writes one field per change', () => {
    act(() => store.updateSection('rhyme', { displayMode: 'confidence' }));
    open('rhyme');
    expect(selectedText('rhyme.displayMode')).toBe('None');
    change(control('rhyme.debouncedSearchMs'), '450');
    expect(updates.at(-1)).toEqual(['rhyme', { debouncedSearchMs: 450 }]);
    expect(JSON.parse(saved.at(-1)!).rhyme.debouncedSearchMs).toBe(450);
  });

  it('resets one page, then everything', () => {
    open('editor');
    click(control('editor.wordWrap'));
    change(control('editor.focusModeOpacity'), '60');
    act(() => store.updateSection('general', { autoSave: false }));
    expect($('settings.reset-section')!.title).toBe('Reset Editor to defaults');
    click($('settings.reset-section'));
    expect(store.getSnapshot().editor).toEqual(freshDefaults().editor);
    expect(store.getSnapshot().general.autoSave).toBe(false);
    click($('settings.reset-all'));
    expect(store.getSnapshot()).toEqual(freshDefaults());
    // Pages that edit no section have nothing to reset.
    open('shortcuts');
    expect($('settings.reset-section')).toBeNull();
    expect($('settings.page.shortcuts')!.textContent).toBe('keys');
  });

  it('shows the caret contrast and warns below 3:1', () => {
    open('editor');
    expect($('settings.caret-contrast')!.textContent).not.toContain('Below WCAG');
    act(() => store.updateSection('editor', { cursorColorMode: 'custom', cursorColor: '#10142F' }));
    expect($('settings.caret-contrast')!.textContent).toContain('Below WCAG 3:1 — the caret may be difficult to see.');
  });

  it('closes on Escape, except while a skin is being named', () => {
    open('skins');
    click($('skins.new'));
    const name = $('skins.name') as HTMLInputElement;
    key(name, 'Escape');
    expect(onClose).not.toHaveBeenCalled();
    expect($('skins.name')).toBeNull();
    key(document.body, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('skins page', () => {
  async function importText(text: string) {
    const input = $('skins.import-file') as HTMLInputElement;
    Object.defineProperty(input, 'files', { configurable: true, value: [new File([text], 'x.skn')] });
    await act(async () => {
      input.dispatchEvent(new Event('change', { bubbles: true }));
      await new Promise((r) => setTimeout(r, 0));
    });
  }

  it('applies a skin to the appearance at once and marks it active', () => {
    open('skins');
    click($('skins.item.formal'));
    click($('skins.apply'));
    const p = store.getSnapshot();
    expect([p.appearance.theme, p.appearance.backgroundColor, p.skins.activeSkinId]).toEqual(['light', '#FAF9F6', 'formal']);
    expect(($('skins.apply') as HTMLButtonElement).disabled).toBe(true);
    expect($('skins.apply')!.textContent).toBe('Active');
  });

  it('names a new skin, duplicates it, and deleting the active custom skin returns to Vibe Coding', () => {
    open('skins');
    act(() => store.updateSection('appearance', { accentColor: '#123456' }));
    click($('skins.new'));
    change($('skins.name') as HTMLInputElement, '  Late Set  ');
    key($('skins.name')!, 'Enter');
    const custom = store.getSnapshot().skins.customSkins;
    expect(custom.map((s) => [s.name, s.values.accentColor])).toEqual([['Late Set', '#123456']]);
    expect($('skins.detail')!.textContent).toContain('Late Set');
    click($('skins.duplicate'));
    expect(store.getSnapshot().skins.customSkins.map((s) => s.name)).toEqual(['Late Set', 'Late Set Copy']);
    click($('skins.apply'));
    expect(store.getSnapshot().skins.activeSkinId).toBe(store.getSnapshot().skins.customSkins[1]!.id);
    click($('skins.delete'));
    const p = store.getSnapshot();
    expect(p.skins.activeSkinId).toBe('vibe-coding');
    expect(p.appearance).toEqual(freshDefaults().appearance);
    expect(p.skins.customSkins.map((s) => s.name)).toEqual(['Late Set']);
  });

  it('imports a skin file, and reports a broken one with its message', async () => {
    open('skins');
    await importText('{"name": "half a skin"');
    expect($('skins.import-error')!.textContent).toBe('Not a valid skin file.');
    expect(store.getSnapshot().skins.customSkins).toEqual([]);
    await importText(JSON.stringify({ id: 'z', name: 'Ember', schemaVersion: 1, values: { accentColor: '#FF6600' } }));
    expect($('skins.import-error')).toBeNull();
    expect(store.getSnapshot().skins.customSkins.map((s) => s.name)).toEqual(['Ember']);
    expect($('skins.detail')!.textContent).toContain('Ember');
  });
});

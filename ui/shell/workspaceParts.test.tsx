import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshDefaults } from '../settings/preferences';
import { ToastHost, toastAllowed, useToast, type ToastFn, type ToastKind } from './toasts';
import { useUnsavedChangesGuard } from './useUnsavedChangesGuard';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

describe('toast host', () => {
  /** A toast host with these settings; the toast function it hands its children. */
  function renderHost(notifications: ReturnType<typeof freshDefaults>['notifications']): ToastFn {
    let toast: ToastFn = () => {};
    function Grab() {
      toast = useToast();
      return null;
    }
    act(() =>
      root.render(
        <ToastHost notifications={notifications}>
          <Grab />
        </ToastHost>,
      ),
    );
    return (kind, message) => toast(kind, message);
  }

  it('shows at most three, drops the oldest, honours each kind and the duration', () => {
    vi.useFakeTimers();
    const toast = renderHost({ ...freshDefaults().notifications, autoSaveNotification: false, notificationDurationMs: 4000 });
    const shown = () => [...container.querySelectorAll('[data-testid="shell.toast"]')].map((t) => t.textContent);
    act(() => {
      toast('autoSave', 'Song saved');
      for (const m of ['a', 'b', 'c', 'd']) toast('info', m);
    });
    expect(shown()).toEqual(['b', 'c', 'd']);
    act(() => vi.advanceTimersByTime(4000));
    expect(shown()).toEqual([]);
  });

  it('leaves no dismissal timer behind when it goes away with toasts on screen', () => {
    vi.useFakeTimers();
    const toast = renderHost({ ...freshDefaults().notifications, notificationDurationMs: 4000 });
    act(() => toast('info', 'Still showing'));
    expect(vi.getTimerCount()).toBe(1);
    act(() => root.render(<></>));
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('toast gating', () => {
  const base = freshDefaults().notifications;
  const allOn = { ...base, enabled: true, autoSaveNotification: true, versionSavedNotification: true, syncErrorNotification: true, backupCompleteNotification: true };
  const kinds: ToastKind[] = ['info', 'autoSave', 'versionSaved', 'syncError', 'backupComplete'];
  it.each([
    ['master switch off silences every kind, even with its own switch on', { ...allOn, enabled: false }, []],
    ['every switch on shows every kind', allOn, kinds],
    ['defaults show info and sync errors only', base, ['info', 'syncError']],
    [
      'a per-kind switch off hides only that kind',
      { ...allOn, versionSavedNotification: false, backupCompleteNotification: false },
      ['info', 'autoSave', 'syncError'],
    ],
  ] as const)('%s', (_name, settings, shown) => {
    expect(kinds.filter((k) => toastAllowed(k, settings))).toEqual(shown);
  });
});

describe('unsaved-changes guard hook', () => {
  it('keeps the action while a save fails, shows the error, and runs it on discard', async () => {
    let guard!: ReturnType<typeof useUnsavedChangesGuard>;
    function Probe() {
      guard = useUnsavedChangesGuard({ autoSave: false, confirmBeforeDiscard: true });
      return null;
    }
    act(() => root.render(<Probe />));
    const action = vi.fn();
    guard.setEditorState({ dirty: true, titleBlank: false, title: 'Tide', fallbackTitle: 'Tide' });
    guard.registerSave(() => Promise.reject(new Error('quota exceeded')));
    await act(() => guard.guardAction(action));
    expect(guard.dialog).toEqual({ reason: 'unsaved', saveError: null, saving: false });
    await act(() => guard.saveAndProceed());
    expect(guard.dialog).toEqual({ reason: 'unsaved', saveError: 'quota exceeded', saving: false });
    expect(action).not.toHaveBeenCalled();
    act(() => guard.discard());
    expect(action).toHaveBeenCalledTimes(1);
    expect(guard.dialog).toBeNull();
  });
});

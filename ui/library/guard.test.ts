import { describe, expect, it, vi } from 'vitest';
import { closeNeedsGuard, decideGuard, type GuardContext } from './guard';
import { BLANK_TITLE_ERROR } from './songRules';

const base: GuardContext = { dirty: true, titleBlank: false, autoSave: true, confirmBeforeDiscard: true, save: null };

describe('unsaved-changes guard', () => {
  it('proceeds when clean, asks for a title when blank, saves first with autosave', async () => {
    expect(await decideGuard({ ...base, dirty: false })).toEqual({ kind: 'proceed' });
    const save = vi.fn(async () => {});
    expect(await decideGuard({ ...base, titleBlank: true, save })).toEqual({ kind: 'ask', reason: 'blankTitle' });
    expect(save).not.toHaveBeenCalled();
    expect(await decideGuard({ ...base, save })).toEqual({ kind: 'proceed' });
    expect(save).toHaveBeenCalledTimes(1);
  });

  it('turns a failed flush into the dialog, with the error text or "Save failed"', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failing = (e: unknown) => decideGuard({ ...base, save: () => Promise.reject(e) });
    expect(await failing(new Error(BLANK_TITLE_ERROR))).toEqual({ kind: 'ask', reason: 'blankTitle' });
    expect(await failing(new Error('disk full'))).toEqual({ kind: 'ask', reason: 'unsaved', saveError: 'disk full' });
    expect(await failing(42)).toEqual({ kind: 'ask', reason: 'unsaved', saveError: 'Save failed' });
    expect(spy).toHaveBeenCalledWith('[useUnsavedChangesGuard] flush-before-exit save failed:', expect.anything());
    spy.mockRestore();
  });

  it('without autosave drops silently when discard needs no confirmation, else asks', async () => {
    expect(await decideGuard({ ...base, autoSave: false, confirmBeforeDiscard: false })).toEqual({ kind: 'proceed' });
    expect(await decideGuard({ ...base, autoSave: false })).toEqual({ kind: 'ask', reason: 'unsaved' });
  });

  it('lets the window close at once only when nothing would be saved or asked', () => {
    const c = { dirty: true, titleBlank: false, autoSave: false, confirmBeforeDiscard: false };
    expect(closeNeedsGuard(c)).toBe(false);
    expect(closeNeedsGuard({ ...c, titleBlank: true })).toBe(true);
    expect(closeNeedsGuard({ ...c, autoSave: true })).toBe(true);
    expect(closeNeedsGuard({ ...c, dirty: false, autoSave: true })).toBe(false);
  });
});

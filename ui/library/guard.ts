// The unsaved-changes guard's decision: what happens to an action that would
// leave or replace the open song.
import { BLANK_TITLE_ERROR } from './songRules';

export type GuardReason = 'unsaved' | 'blankTitle';

export interface GuardContext {
  dirty: boolean;
  titleBlank: boolean;
  autoSave: boolean;
  confirmBeforeDiscard: boolean;
  /** The editor's registered save; null when no editor is mounted. */
  save: (() => Promise<void>) | null;
}

export type GuardOutcome = { kind: 'proceed' } | { kind: 'ask'; reason: GuardReason; saveError?: string };

export function saveErrorText(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message !== '' ? message : 'Save failed';
}

/** Decides, saving first where autosave allows it; never runs the action itself. */
export async function decideGuard(ctx: GuardContext): Promise<GuardOutcome> {
  if (!ctx.dirty) return { kind: 'proceed' };
  if (ctx.titleBlank) return { kind: 'ask', reason: 'blankTitle' };
  if (ctx.autoSave) {
    if (!ctx.save) return { kind: 'proceed' };
    try {
      await ctx.save();
      return { kind: 'proceed' };
    } catch (e) {
      if (saveErrorText(e) === BLANK_TITLE_ERROR) return { kind: 'ask', reason: 'blankTitle' };
      console.error('[useUnsavedChangesGuard] flush-before-exit save failed:', e);
      return { kind: 'ask', reason: 'unsaved', saveError: saveErrorText(e) };
    }
  }
  if (!ctx.confirmBeforeDiscard) return { kind: 'proceed' };
  return { kind: 'ask', reason: 'unsaved' };
}

/** Whether a window close must wait for the guard rather than close at once. */
export function closeNeedsGuard(ctx: Omit<GuardContext, 'save'>): boolean {
  return ctx.dirty && (ctx.titleBlank || ctx.autoSave || ctx.confirmBeforeDiscard);
}

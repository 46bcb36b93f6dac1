// Runs every action that would leave the open song through the guard's
// decision, holding it while the dialog is open.
import { useCallback, useRef, useState } from 'react';
import { decideGuard, saveErrorText, type GuardReason } from '../library/guard';

export interface EditorGuardState {
  dirty: boolean;
  titleBlank: boolean;
  title: string;
  /** What a blank title falls back on when the writer keeps the lyrics rather than naming the song. */
  fallbackTitle: string;
}

type RegisteredSave = (titleOverride?: string) => Promise<void>;

export interface GuardDialogState {
  reason: GuardReason;
  saveError: string | null;
  saving: boolean;
}

export function useUnsavedChangesGuard(settings: { autoSave: boolean; confirmBeforeDiscard: boolean }) {
  const editor = useRef<EditorGuardState>({ dirty: false, titleBlank: false, title: '', fallbackTitle: '' });
  const save = useRef<RegisteredSave | null>(null);
  const pending = useRef<(() => void) | null>(null);
  const [dialog, setDialog] = useState<GuardDialogState | null>(null);
  const settingsRef = useRef(settings);
  settingsRef.current = settings;

  const guardAction = useCallback(async (action: () => void) => {
    const outcome = await decideGuard({ ...editor.current, ...settingsRef.current, save: save.current });
    if (outcome.kind === 'proceed') {
      action();
      return;
    }
    pending.current = action;
    setDialog({ reason: outcome.reason, saveError: outcome.saveError ?? null, saving: false });
  }, []);

  const cancel = useCallback(() => {
    pending.current = null;
    setDialog(null);
  }, []);

  const discard = useCallback(() => {
    const action = pending.current;
    pending.current = null;
    setDialog(null);
    editor.current = { ...editor.current, dirty: false };
    action?.();
  }, []);

  /** With `titleOverride`, a blank title is replaced by it first, so the lyrics are kept without naming the song. */
  const saveAndProceed = useCallback(async (titleOverride?: string) => {
    setDialog((d) => d && { ...d, saving: true });
    try {
      await save.current?.(titleOverride);
    } catch (e) {
      setDialog((d) => d && { ...d, saving: false, saveError: saveErrorText(e) });
      return;
    }
    const action = pending.current;
    pending.current = null;
    setDialog(null);
    action?.();
  }, []);

  const setEditorState = useCallback((s: EditorGuardState) => {
    editor.current = s;
  }, []);
  const registerSave = useCallback((fn: RegisteredSave | null) => {
    save.current = fn;
  }, []);

  return { guardAction, dialog, cancel, discard, saveAndProceed, setEditorState, registerSave, editor };
}

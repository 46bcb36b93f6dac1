// Runs every action that would leave the open song through the guard's
// decision, holding it while the dialog is open.
import { useCallback, useRef, useState } from 'react';
import { decideGuard, saveErrorText, type GuardReason } from '../library/guard';

export interface EditorGuardState {
  dirty: boolean;
  titleBlank: boolean;
  title: string;
}

export interface GuardDialogState {
  reason: GuardReason;
  saveError: string | null;
  saving: boolean;
}

export function useUnsavedChangesGuard(settings: { autoSave: boolean; confirmBeforeDiscard: boolean }) {
  const editor = useRef<EditorGuardState>({ dirty: false, titleBlank: false, title: '' });
  const save = useRef<(() => Promise<void>) | null>(null);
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

  const saveAndProceed = useCallback(async () => {
    setDialog((d) => d && { ...d, saving: true });
    try {
      await save.current?.();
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
  const registerSave = useCallback((fn: (() => Promise<void>) | null) => {
    save.current = fn;
  }, []);

  return { guardAction, dialog, cancel, discard, saveAndProceed, setEditorState, registerSave, editor };
}

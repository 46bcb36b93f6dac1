// Modal dialogs of the workspace: focus moves in, Tab cycles within, Escape
// and the backdrop cancel (unless busy), and focus returns on close.
import { useEffect, useRef, type ReactNode } from 'react';
import type { GuardReason } from '../library/guard';

interface ModalProps {
  title: string;
  onCancel: () => void;
  busy?: boolean;
  testId?: string;
  children: ReactNode;
}

export function Modal({ title, onCancel, busy = false, testId, children }: ModalProps) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    box.current?.querySelector<HTMLElement>('[data-autofocus]')?.focus();
    return () => before?.focus?.();
  }, []);
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === 'Escape' && !busy) {
      e.stopPropagation();
      onCancel();
    } else if (e.key === 'Tab') {
      const items = [...(box.current?.querySelectorAll<HTMLElement>('button:not([disabled]), input:not([disabled])') ?? [])];
      if (items.length === 0) return;
      const i = items.indexOf(document.activeElement as HTMLElement);
      const to = e.shiftKey ? (i <= 0 ? items.length - 1 : i - 1) : i === items.length - 1 ? 0 : i + 1;
      e.preventDefault();
      items[to]!.focus();
    }
  };
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && !busy && onCancel()}>
      <div ref={box} className="modal" role="alertdialog" aria-modal="true" aria-labelledby="modal-title" onKeyDown={onKeyDown} data-testid={testId}>
        <h2 id="modal-title">{title}</h2>
        {children}
      </div>
    </div>
  );
}

export function ConfirmDialog(props: { title: string; message: ReactNode; confirm: string; onConfirm: () => void; onCancel: () => void; testId?: string }) {
  return (
    <Modal title={props.title} onCancel={props.onCancel} testId={props.testId}>
      <p>{props.message}</p>
      <div className="modal-actions">
        <button type="button" className="button" onClick={props.onCancel}>
          Cancel
        </button>
        <button type="button" className="button danger" data-autofocus onClick={props.onConfirm} data-testid="dialog.confirm">
          {props.confirm}
        </button>
      </div>
    </Modal>
  );
}

export interface UnsavedDialogProps {
  reason: GuardReason;
  title: string;
  saving: boolean;
  saveError: string | null;
  onCancel: () => void;
  onDiscard: () => void;
  onSave: () => void;
  onEnterTitle: () => void;
}

export function UnsavedChangesDialog(p: UnsavedDialogProps) {
  if (p.reason === 'blankTitle') {
    return (
      <Modal title="This song needs a title" onCancel={p.onCancel} testId="shell.unsaved">
        <p>A song can't be saved without a title. Enter a title to keep your changes, or discard them.</p>
        <div className="modal-actions">
          <button type="button" className="button" onClick={p.onDiscard}>
            Discard changes
          </button>
          <button type="button" className="button primary" data-autofocus onClick={p.onEnterTitle}>
            Enter title
          </button>
        </div>
      </Modal>
    );
  }
  const name = p.title.trim() || 'Untitled Song';
  return (
    <Modal title="Unsaved changes" onCancel={p.onCancel} busy={p.saving} testId="shell.unsaved">
      <p>
        You have unsaved changes to <strong>«{name}»</strong>. Save before continuing?
      </p>
      {p.saveError !== null && (
        <p className="modal-error" role="alert">
          Save failed: {p.saveError}. Try again, discard your changes, or cancel.
        </p>
      )}
      <div className="modal-actions">
        <button type="button" className="button" disabled={p.saving} onClick={p.onCancel}>
          Cancel
        </button>
        <button type="button" className="button" disabled={p.saving} onClick={p.onDiscard}>
          Discard
        </button>
        <button type="button" className="button primary" data-autofocus disabled={p.saving} onClick={p.onSave}>
          {p.saving ? 'Saving…' : p.saveError !== null ? 'Retry save' : 'Save'}
        </button>
      </div>
    </Modal>
  );
}

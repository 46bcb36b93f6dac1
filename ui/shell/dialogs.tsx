// Modal dialogs of the workspace: focus moves in, Tab cycles within, Escape
// and the backdrop cancel (unless busy), and focus returns on close.
import { useEffect, useRef, type ReactNode } from 'react';
import type { GuardReason } from '../library/guard';

interface ModalProps {
  title: string;
  onCancel: () => void;
  busy?: boolean;
  testId?: string;
  /** An alert dialog asks for a decision; a plain one only shows something. */
  role?: 'alertdialog' | 'dialog';
  children: ReactNode;
}

// The dialogs open on top of each other; only the topmost one hears the keyboard.
const openModals: HTMLElement[] = [];
const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), textarea:not([disabled]), select:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

export function Modal({ title, onCancel, busy = false, testId, role = 'alertdialog', children }: ModalProps) {
  const box = useRef<HTMLDivElement>(null);
  const latest = useRef({ onCancel, busy });
  latest.current = { onCancel, busy };
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const el = box.current!;
    openModals.push(el);
    el.querySelector<HTMLElement>('[data-autofocus]')?.focus();
    // On the document, so Escape and Tab work even when a click left the focus on the page behind.
    const onKeyDown = (e: KeyboardEvent) => {
      if (openModals[openModals.length - 1] !== el) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        if (!latest.current.busy) latest.current.onCancel();
      } else if (e.key === 'Tab') {
        const items = [...el.querySelectorAll<HTMLElement>(FOCUSABLE)];
        e.preventDefault();
        if (items.length === 0) return;
        const i = items.indexOf(document.activeElement as HTMLElement);
        const to = i < 0 ? 0 : e.shiftKey ? (i === 0 ? items.length - 1 : i - 1) : i === items.length - 1 ? 0 : i + 1;
        items[to]!.focus();
      }
    };
    document.addEventListener('keydown', onKeyDown, true);
    return () => {
      document.removeEventListener('keydown', onKeyDown, true);
      openModals.splice(openModals.indexOf(el), 1);
      // Give the focus back only if nothing else took it: an action that closes the
      // dialog may have put it somewhere on purpose (the title field, say), and
      // when this clean-up runs after that, it must not pull the focus away again.
      const now = document.activeElement;
      if (!now || now === document.body || el.contains(now)) before?.focus?.();
    };
  }, []);
  return (
    <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && !busy && onCancel()}>
      <div ref={box} className="modal" role={role} aria-modal="true" aria-labelledby="modal-title" data-testid={testId}>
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
        {/* Enter on a freshly opened dialog must never destroy anything: the safe choice has the focus. */}
        <button type="button" className="button" data-autofocus onClick={props.onCancel} data-testid="dialog.cancel">
          Cancel
        </button>
        <button type="button" className="button danger" onClick={props.onConfirm} data-testid="dialog.confirm">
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
  /** The title a blank one falls back on when the writer keeps the lyrics (blank-title reason only). */
  fallbackTitle: string;
  onSaveAsFallback: () => void;
}

export function UnsavedChangesDialog(p: UnsavedDialogProps) {
  if (p.reason === 'blankTitle') {
    return (
      <Modal title="This song needs a title" onCancel={p.onCancel} busy={p.saving} testId="shell.unsaved">
        <p>A song can't be saved without a title. Enter a title to keep your changes, or discard them.</p>
        {p.saveError !== null && (
          <p className="modal-error" role="alert">
            Save failed: {p.saveError}.
          </p>
        )}
        <div className="modal-actions">
          <button type="button" className="button danger-quiet" disabled={p.saving} onClick={p.onDiscard}>
            Discard changes
          </button>
          {/* Leaving without a title need not cost the lyrics: keep them under the old name. */}
          <button type="button" className="button" disabled={p.saving} onClick={p.onSaveAsFallback} data-testid="shell.unsaved.keep-title">
            {p.saving ? 'Saving…' : `Save as “${p.fallbackTitle}”`}
          </button>
          <button type="button" className="button primary" data-autofocus disabled={p.saving} onClick={p.onEnterTitle}>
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

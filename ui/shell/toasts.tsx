// One global toast function; the host shows at most three at a time.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import type { NoticeKind } from '../account/songNotices';
import type { Preferences } from '../settings/preferences';
import { settingsSyncNotices } from '../settings/syncNotices';

export type ToastKind = NoticeKind;
export type ToastFn = (kind: ToastKind, message: string) => void;

interface Toast {
  id: number;
  kind: ToastKind;
  message: string;
}

const MAX_TOASTS = 3;

// The master switch governs every kind; the per-kind switches only narrow it.
export function toastAllowed(kind: ToastKind, n: Preferences['notifications']): boolean {
  if (n.enabled !== true) return false;
  switch (kind) {
    case 'info':
      return true;
    case 'autoSave':
      return n.autoSaveNotification === true;
    case 'versionSaved':
      return n.versionSavedNotification === true;
    case 'syncError':
      return n.syncErrorNotification === true;
    case 'backupComplete':
      return n.backupCompleteNotification === true;
  }
}

const ToastContext = createContext<ToastFn>(() => {});
export const useToast = (): ToastFn => useContext(ToastContext);

function beep(): void {
  try {
    const ctx = new AudioContext();
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    gain.gain.setValueAtTime(0.06, ctx.currentTime);
    gain.gain.exponentialRampToValueAtTime(0.0001, ctx.currentTime + 0.18);
    osc.connect(gain).connect(ctx.destination);
    osc.frequency.value = 880;
    osc.start();
    osc.stop(ctx.currentTime + 0.2);
    osc.onended = () => void ctx.close();
  } catch (e) {
    console.warn('[Toasts] sound unavailable', e);
  }
}

export function ToastHost({ notifications, children }: { notifications: Preferences['notifications']; children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const next = useRef(1);
  const settings = useRef(notifications);
  settings.current = notifications;
  // A toast's dismissal timer must not outlive the host: a window closing (or a test ending)
  // with a toast on screen would otherwise update a view that is gone.
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const toast = useCallback<ToastFn>((kind, message) => {
    const n = settings.current;
    if (!toastAllowed(kind, n)) return;
    const id = next.current++;
    setToasts((list) => [...list, { id, kind, message }].slice(-MAX_TOASTS));
    if (n.notificationSound) beep();
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setToasts((list) => list.filter((t) => t.id !== id));
    }, n.notificationDurationMs);
    timers.current.add(timer);
  }, []);

  // The settings sync runs below every view; its failures surface wherever the host is shown.
  useEffect(() => settingsSyncNotices.subscribe((message) => toast('syncError', message)), [toast]);

  return (
    <ToastContext.Provider value={toast}>
      {children}
      <div className={`toast-host toast-${notifications.notificationPosition}`} role="status" aria-live="polite" data-testid="shell.toasts">
        {toasts.map((t) => (
          <div key={t.id} className={`toast toast-kind-${t.kind}`} data-testid="shell.toast">
            {t.message}
          </div>
        ))}
      </div>
    </ToastContext.Provider>
  );
}

/** Keeps a timer-driven effect from firing after unmount. */
export function useMounted(): () => boolean {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return useCallback(() => mounted.current, []);
}

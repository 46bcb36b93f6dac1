// What both recorders' take lists do alike: the delete flow behind the
// confirmation setting, the set of rows being transcribed and the time format.
// One copy, so the Record tab and the Voice Recorder page cannot drift apart.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import type { RecordingRecord } from '../account/recordings';

export interface ConfirmRequest {
  title: string;
  message: string;
  confirm: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export const mmss = (seconds: number) =>
  `${String(Math.floor(seconds / 60)).padStart(2, '0')}:${String(Math.floor(seconds % 60)).padStart(2, '0')}`;

export function deleteConfirmation(label: string): Pick<ConfirmRequest, 'title' | 'message' | 'confirm'> {
  return { title: 'Delete recording?', message: `Delete "${label || 'this recording'}"? This cannot be undone.`, confirm: 'Delete' };
}

/** Asks first when the writer wants to be asked; `dialog` is what to render meanwhile. */
export function useDeleteFlow(options: {
  confirmBeforeDelete: boolean;
  renderConfirm: (request: ConfirmRequest) => ReactNode;
  remove: (row: RecordingRecord) => void;
}) {
  const [asking, setAsking] = useState<RecordingRecord | null>(null);
  const { confirmBeforeDelete, renderConfirm, remove } = options;
  const request = (row: RecordingRecord) => (confirmBeforeDelete ? setAsking(row) : remove(row));
  const dialog =
    asking &&
    renderConfirm({
      ...deleteConfirmation(asking.label),
      onConfirm: () => {
        setAsking(null);
        remove(asking);
      },
      onCancel: () => setAsking(null),
    });
  return { request, dialog };
}

/** Rows whose transcription is running; each run is independent, so several may be. */
export function useBusyRows() {
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const run = useCallback(async (id: string, work: () => Promise<void>) => {
    setBusy((s) => new Set(s).add(id));
    try {
      await work();
    } finally {
      if (live.current)
        setBusy((s) => {
          const next = new Set(s);
          next.delete(id);
          return next;
        });
    }
  }, []);
  return { isBusy: (id: string) => busy.has(id), run };
}

/**
 * Cuts text to at most `max` UTF-16 units (what the service counts) without
 * splitting a character that needs two.
 */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  const code = text.charCodeAt(max - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? max - 1 : max);
}

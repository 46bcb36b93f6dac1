// The Voice Recorder page's takes: play at the writer's speed, transcribe
// under a time limit, copy or keep the words in the word bank, delete. The
// page owns the list (one useRecordings) and hands it in; the rows own what
// happens to each take.
import { useCallback, useEffect, useImperativeHandle, useRef, useState, type ReactNode, type Ref } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import type { RecordingRecord } from '../account/recordings';
import { usePlayback } from './playback';
import type { RecordingPrefs } from './recorderSettings';
import { copyToClipboard, saveRecordingToWordBank, transcribeWithin } from './recordingRowsActions';
import { mmss, useBusyRows, useDeleteFlow, type ConfirmRequest } from './recordingRowsShared';
import './recordingRows.css';

export interface RecordingRowsHandle {
  /** Transcribes a take the page just saved, with the same marking and time limit as the button. */
  transcribe(row: RecordingRecord): void;
  stopPlayback(): void;
}

export interface RecordingRowsProps {
  /** The song the takes belong to; word-bank entries link to it. */
  songId: string;
  /** Newest first, as useRecordings gives them. */
  recordings: RecordingRecord[];
  removeRecording: (id: string) => Promise<void>;
  updateTranscription: (id: string, text: string) => Promise<void>;
  /** Absent where there is no engine: then no take offers "Transcribe". */
  transcribe?: (blob: Blob) => Promise<string | undefined>;
  settings: Pick<RecordingPrefs, 'defaultPlaybackSpeed' | 'pitchPreservation'>;
  confirmBeforeDelete?: boolean;
  renderConfirm: (request: ConfirmRequest) => ReactNode;
  toast?: (message: string) => void;
  /** After a take is deleted (the page resets its counter). */
  onDeleted?: () => void;
  ref?: Ref<RecordingRowsHandle>;
}

export const COPY_TITLE = 'Copy transcription';
export const COPIED_TITLE = 'Copied to clipboard';
export const COPY_FAILED_TITLE = "Couldn't copy — try again";
export const COPIED_MS = 1500;
export const COPY_FAILED_MS = 600;
export const BANK_TITLE = 'Save to Word Bank';
export const BANK_SAVED_TITLE = 'Saved to Word Bank';
export const BANK_SAVED_MS = 1500;
export const BANK_FAILED_TOAST = "Couldn't save to Word Bank";

/** Titles that read differently for a moment after an action, then go back. */
function useMoments() {
  const [moments, setMoments] = useState<Readonly<Record<string, string>>>({});
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const all = timers.current;
    return () => all.forEach((t) => clearTimeout(t));
  }, []);
  const show = useCallback((key: string, text: string, ms: number) => {
    clearTimeout(timers.current.get(key));
    setMoments((m) => ({ ...m, [key]: text }));
    timers.current.set(
      key,
      setTimeout(() => {
        timers.current.delete(key);
        setMoments(({ [key]: _gone, ...rest }) => rest);
      }, ms),
    );
  }, []);
  return { moments, show };
}

const ICONS = {
  play: 'M8 5v14l11-7z',
  pause: 'M8 5v14M16 5v14',
  copy: 'M9 9h10v10H9zM5 15V5h10',
  check: 'M5 12l5 5 9-10',
  bookmark: 'M6 4h12v16l-6-4-6 4z',
  trash: 'M5 7h14M10 7V5h4v2M7 7l1 12h8l1-12',
};

function Icon({ name, filled = false }: { name: keyof typeof ICONS; filled?: boolean }) {
  return (
    <svg viewBox="0 0 24 24" width={16} height={16} aria-hidden="true" focusable="false">
      <path d={ICONS[name]} fill={filled ? 'currentColor' : 'none'} stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function RecordingRows(props: RecordingRowsProps) {
  const { songId, recordings, removeRecording, updateTranscription, transcribe, settings, confirmBeforeDelete = true, ref } = props;
  const queries = useQueryClient();
  const [error, setError] = useState<string | null>(null);
  const [failed, setFailed] = useState<Readonly<Record<string, string>>>({});
  const [saving, setSaving] = useState<ReadonlySet<string>>(new Set());
  const { moments, show } = useMoments();
  const busy = useBusyRows();
  const latest = useRef(props);
  latest.current = props;
  const playback = usePlayback({ rate: settings.defaultPlaybackSpeed, preservesPitch: settings.pitchPreservation }, (e) =>
    setError(`Could not play the recording: ${messageOf(e)}`),
  );

  const runTranscription = useCallback(
    (row: RecordingRecord) => {
      if (!transcribe) return;
      setFailed(({ [row.id]: _old, ...rest }) => rest);
      void busy.run(row.id, async () => {
        try {
          const text = await transcribeWithin(transcribe(row.blob));
          // "" is a take without speech and nothing is the engine saying no: the row stays as it was.
          if (text) await updateTranscription(row.id, text);
        } catch (e) {
          console.error('[Recorder] Transcription failed:', messageOf(e));
          setFailed((f) => ({ ...f, [row.id]: messageOf(e) }));
        }
      });
    },
    [transcribe, updateTranscription, busy.run],
  );

  useImperativeHandle(ref, () => ({ transcribe: runTranscription, stopPlayback: playback.stop }), [runTranscription, playback.stop]);

  const remove = async (row: RecordingRecord) => {
    if (playback.playingId === row.id) playback.stop();
    try {
      await removeRecording(row.id);
      latest.current.onDeleted?.();
      latest.current.toast?.('Recording deleted');
    } catch (e) {
      console.error('Failed to delete recording:', e);
      setError(`Could not delete the recording: ${messageOf(e)}`);
    }
  };
  const deletion = useDeleteFlow({ confirmBeforeDelete, renderConfirm: props.renderConfirm, remove: (row) => void remove(row) });

  const copy = async (row: RecordingRecord) => {
    const ok = await copyToClipboard(row.transcription ?? '');
    show(`copy:${row.id}`, ok ? COPIED_TITLE : COPY_FAILED_TITLE, ok ? COPIED_MS : COPY_FAILED_MS);
  };

  const saveToBank = async (row: RecordingRecord) => {
    setSaving((s) => new Set(s).add(row.id));
    const saved = await saveRecordingToWordBank(row, songId, queries);
    setSaving((s) => {
      const next = new Set(s);
      next.delete(row.id);
      return next;
    });
    if (saved) show(`bank:${row.id}`, BANK_SAVED_TITLE, BANK_SAVED_MS);
    else latest.current.toast?.(BANK_FAILED_TOAST);
  };

  if (recordings.length === 0) return deletion.dialog || null;

  return (
    <>
      {error && (
        <p className="rec-rows-error" role="alert" data-testid="recorder.rows.error">
          {error}
          <button type="button" className="button ghost" onClick={() => setError(null)}>
            Dismiss
          </button>
        </p>
      )}
      <ul className="rec-rows" data-testid="recorder.rows">
        {recordings.map((row) => {
          const playing = playback.playingId === row.id;
          const transcribing = busy.isBusy(row.id);
          const copyTitle = moments[`copy:${row.id}`] ?? COPY_TITLE;
          const bankTitle = moments[`bank:${row.id}`] ?? BANK_TITLE;
          return (
            <li key={row.id} className="rec-row" data-testid="recorder.row" data-id={row.id}>
              <button
                type="button"
                className={`rec-row-play${playing ? ' playing' : ''}`}
                title={playing ? 'Pause' : 'Play'}
                aria-label={`${playing ? 'Pause' : 'Play'} ${row.label || 'recording'}`}
                onClick={() => playback.toggle(row.id, row.blob)}
                data-testid="recorder.row.play"
              >
                <Icon name={playing ? 'pause' : 'play'} filled={!playing} />
              </button>
              <div className="rec-row-main">
                <span className="rec-row-name" data-testid="recorder.row.name">
                  {row.label}
                </span>
                {transcribing ? (
                  <span className="rec-row-transcript rec-row-pending" role="status">
                    Transcribing…
                  </span>
                ) : row.transcription ? (
                  <span className="rec-row-transcript" title={row.transcription} data-testid="recorder.row.transcript">
                    {row.transcription}
                  </span>
                ) : failed[row.id] ? (
                  <span className="rec-row-failed" role="status" data-testid="recorder.row.failed">
                    Not transcribed: {failed[row.id]}
                  </span>
                ) : null}
              </div>
              <span className="rec-row-duration" data-testid="recorder.row.duration">
                {mmss(row.duration)}
              </span>
              <div className="rec-row-actions">
                {transcribe && !row.transcription && !transcribing && (
                  <button type="button" className="button" onClick={() => runTranscription(row)} data-testid="recorder.row.transcribe">
                    Transcribe
                  </button>
                )}
                {row.transcription && !transcribing && (
                  <>
                    <button
                      type="button"
                      className={`button rec-row-icon${copyTitle === COPIED_TITLE ? ' done' : ''}`}
                      title={copyTitle}
                      aria-label="Copy transcription to clipboard"
                      onClick={() => void copy(row)}
                      data-testid="recorder.row.copy"
                    >
                      <Icon name={copyTitle === COPIED_TITLE ? 'check' : 'copy'} />
                    </button>
                    <button
                      type="button"
                      className={`button rec-row-icon${bankTitle === BANK_SAVED_TITLE ? ' done' : ''}`}
                      title={bankTitle}
                      aria-label="Save transcription to Word Bank"
                      disabled={saving.has(row.id)}
                      onClick={() => void saveToBank(row)}
                      data-testid="recorder.row.wordbank"
                    >
                      <Icon name="bookmark" filled={bankTitle === BANK_SAVED_TITLE} />
                    </button>
                  </>
                )}
                <button
                  type="button"
                  className="button rec-row-icon rec-row-delete"
                  title="Delete recording"
                  aria-label="Delete recording"
                  onClick={() => deletion.request(row)}
                  data-testid="recorder.row.delete"
                >
                  <Icon name="trash" />
                </button>
              </div>
            </li>
          );
        })}
      </ul>
      {deletion.dialog}
    </>
  );
}

// The compact recorder in the editor's "Record" tab: quick takes of the open
// song, played back, transcribed and dropped into the lyrics.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import type { RecordingRecord } from '../account/recordings';
import { plainLabel, resolveAutoLabel } from './labels';
import { usePlayback } from './playback';
import { startCapture, captureErrorText, type Capture } from './recorderCapture';
import { recorderBitrate, recordingPrefsToConstraints, type RecordingPrefs } from './recorderSettings';
import { mmss, useBusyRows, useDeleteFlow, type ConfirmRequest } from './recordingRowsShared';
import { useRecordings } from './useRecordings';
import './recorder.css';

export { mmss, type ConfirmRequest };

export interface MiniRecorderProps {
  /** Null for an unsaved draft: takes need a song to belong to. */
  songId: string | null;
  onInsertText: (text: string) => void;
  autoTranscribe?: boolean;
  insertTranscriptionAtCursor?: boolean;
  transcribe?: (blob: Blob) => Promise<string | undefined>;
  settings: RecordingPrefs;
  confirmBeforeDelete?: boolean;
  renderConfirm: (request: ConfirmRequest) => ReactNode;
  toast?: (message: string) => void;
}

type Phase = 'ready' | 'starting' | 'recording' | 'saving';

export function MiniRecorder(props: MiniRecorderProps) {
  if (!props.songId) {
    return <p className="empty-state">Save your song first to start recording</p>;
  }
  return <MiniRecorderForSong {...props} songId={props.songId} />;
}

function MiniRecorderForSong(props: MiniRecorderProps & { songId: string }) {
  const { songId, settings, transcribe, autoTranscribe = false, confirmBeforeDelete = true } = props;
  const { recordings, addRecording, removeRecording, updateTranscription, rename } = useRecordings(songId);
  const [phase, setPhase] = useState<Phase>('ready');
  const [elapsed, setElapsed] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const busy = useBusyRows();
  // The Record tab plays takes as they were recorded: speed settings belong to the Voice Recorder page.
  const playback = usePlayback({}, (e) => setError(`Could not play the recording: ${e instanceof Error ? e.message : String(e)}`));
  const [renaming, setRenaming] = useState<{ id: string; draft: string } | null>(null);
  const capture = useRef<Capture | null>(null);
  const elapsedRef = useRef(0);
  const latest = useRef(props);
  latest.current = props;

  useEffect(() => {
    if (phase !== 'recording') return;
    const timer = setInterval(() => {
      elapsedRef.current += 1;
      setElapsed(elapsedRef.current);
    }, 1000);
    return () => clearInterval(timer);
  }, [phase]);

  const stopPlayback = playback.stop;

  // Leaving the song (or the tab) must not leave the microphone open or audio playing.
  useEffect(
    () => () => {
      capture.current?.cancel();
      capture.current = null;
      stopPlayback();
    },
    [songId, stopPlayback],
  );

  const runTranscription = useCallback(
    async (row: RecordingRecord) => {
      if (!transcribe) return;
      await busy.run(row.id, async () => {
        try {
          const text = await transcribe(row.blob);
          if (text) {
            await updateTranscription(row.id, text);
            if (latest.current.insertTranscriptionAtCursor ?? true) latest.current.onInsertText(text);
          }
        } catch (e) {
          console.error('Auto-transcribe failed:', e);
        }
      });
    },
    [transcribe, updateTranscription, busy.run],
  );

  const start = async () => {
    setError(null);
    setPhase('starting');
    try {
      capture.current = await startCapture({ constraints: recordingPrefsToConstraints(settings), bitrate: recorderBitrate(settings.quality) });
      elapsedRef.current = 0;
      setElapsed(0);
      setPhase('recording');
    } catch (e) {
      console.error('Failed to start recording:', e);
      setError(captureErrorText(e));
      setPhase('ready');
    }
  };

  const stop = async () => {
    const c = capture.current;
    if (!c) return;
    capture.current = null;
    setPhase('saving');
    try {
      const take = await c.stop();
      const now = new Date();
      const label = settings.autoLabel ? resolveAutoLabel(settings.autoLabelFormat, { song: 'Quick take', count: 1, now }) : plainLabel(now);
      const row = await addRecording(take.blob, label, elapsedRef.current);
      if (row && autoTranscribe) void runTranscription(row);
    } catch (e) {
      console.error('Failed to save recording:', e);
      setError(`Could not save the recording: ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      elapsedRef.current = 0;
      setElapsed(0);
      setPhase('ready');
    }
  };

  const playingId = playback.playingId;
  const play = (row: RecordingRecord) => playback.toggle(row.id, row.blob);

  const remove = async (row: RecordingRecord) => {
    if (playingId === row.id) stopPlayback();
    try {
      await removeRecording(row.id);
      elapsedRef.current = 0;
      setElapsed(0);
      props.toast?.('Recording deleted');
    } catch (e) {
      console.error('Failed to delete recording:', e);
      setError(`Could not delete the recording: ${e instanceof Error ? e.message : String(e)}`);
    }
  };
  const deletion = useDeleteFlow({ confirmBeforeDelete, renderConfirm: props.renderConfirm, remove: (row) => void remove(row) });

  const commitRename = async () => {
    const r = renaming;
    setRenaming(null);
    const label = r?.draft.trim();
    // A blank name would leave a row nobody can tell apart; keep the old one.
    if (!r || !label || recordings.find((x) => x.id === r.id)?.label === label) return;
    try {
      await rename(r.id, label);
    } catch (e) {
      console.error('Failed to rename recording:', e);
      setError(`Could not rename the recording: ${e instanceof Error ? e.message : String(e)}`);
    }
  };

  const recording = phase === 'recording';
  return (
    <div className="mini-recorder" data-testid="recorder.mini">
      <div className="mini-rec-bar">
        <button
          type="button"
          className={`button mini-rec-btn${recording ? ' recording' : ''}`}
          title={recording ? 'Stop' : 'Record'}
          aria-label={recording ? 'Stop' : 'Record'}
          disabled={phase === 'starting' || phase === 'saving'}
          onClick={() => void (recording ? stop() : start())}
          data-testid="recorder.mini.record"
        >
          <span className="mini-rec-dot" aria-hidden="true" />
        </button>
        <span className="mini-rec-time" data-testid="recorder.mini.time">
          {mmss(elapsed)}
        </span>
        <span className="mini-rec-label">{recording ? 'Recording...' : 'Ready'}</span>
      </div>
      {error && (
        <p className="mini-rec-error" role="alert" data-testid="recorder.mini.error">
          {error}
        </p>
      )}
      {recordings.length === 0 ? (
        <p className="empty-state">No recordings yet</p>
      ) : (
        <ul className="mini-rec-list" data-testid="recorder.mini.list">
          {recordings.map((row) => {
            const transcribing = busy.isBusy(row.id);
            return (
              <li key={row.id} className="mini-rec-row" data-testid="recorder.mini.row" data-id={row.id}>
                <button
                  type="button"
                  className="button mini-rec-play"
                  title={playingId === row.id ? 'Pause' : 'Play'}
                  onClick={() => play(row)}
                  data-testid="recorder.mini.play"
                >
                  {playingId === row.id ? '❚❚' : '▶'}
                </button>
                <div className="mini-rec-main">
                  {renaming?.id === row.id ? (
                    <input
                      className="mini-rec-rename"
                      aria-label="Recording name"
                      value={renaming.draft}
                      autoFocus
                      maxLength={200}
                      onChange={(e) => setRenaming({ id: row.id, draft: e.target.value })}
                      onBlur={() => void commitRename()}
                      onKeyDown={(e) => {
                        if (e.key === 'Enter') void commitRename();
                        if (e.key === 'Escape') setRenaming(null);
                      }}
                      data-testid="recorder.mini.rename-input"
                    />
                  ) : (
                    <span className="mini-rec-name" data-testid="recorder.mini.name">
                      {row.label}
                    </span>
                  )}
                  {transcribing ? (
                    <span className="mini-rec-transcript">Transcribing…</span>
                  ) : row.transcription ? (
                    <span className="mini-rec-transcript" title={row.transcription} data-testid="recorder.mini.transcript">
                      {row.transcription}
                    </span>
                  ) : null}
                </div>
                <span className="mini-rec-duration" data-testid="recorder.mini.duration">
                  {mmss(row.duration)}
                </span>
                <div className="mini-rec-actions">
                {transcribe && !row.transcription && !transcribing && (
                  <button type="button" className="button" onClick={() => void runTranscription(row)} data-testid="recorder.mini.transcribe">
                    Transcribe
                  </button>
                )}
                {row.transcription && (
                  <button
                    type="button"
                    className="button"
                    title="Insert transcription at cursor"
                    aria-label="Insert transcription at cursor"
                    onClick={() => props.onInsertText(row.transcription!)}
                    data-testid="recorder.mini.insert"
                  >
                    Insert at cursor
                  </button>
                )}
                <button
                  type="button"
                  className="button mini-rec-icon"
                  title="Rename recording"
                  aria-label="Rename recording"
                  onClick={() => setRenaming({ id: row.id, draft: row.label })}
                  data-testid="recorder.mini.rename"
                >
                  ✎
                </button>
                <button
                  type="button"
                  className="button mini-rec-icon mini-rec-delete"
                  title="Delete recording"
                  aria-label="Delete recording"
                  onClick={() => deletion.request(row)}
                  data-testid="recorder.mini.delete"
                >
                  ✕
                </button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
      {deletion.dialog}
    </div>
  );
}

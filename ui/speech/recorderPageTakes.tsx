// The lower half of the Voice Recorder page: the heading and empty states of
// the song's takes, the rows themselves and the import button.
import { forwardRef, useImperativeHandle, type ReactNode } from 'react';
import type { RecordingRecord } from '../account/recordings';
import { mmss, type ConfirmRequest } from './MiniRecorder';
import type { RecordingPrefs } from './recorderSettings';

export interface RecorderTakesHandle {
  /** Runs the rows' transcription of a take just added (auto-transcribe). */
  transcribe(row: RecordingRecord): void;
}

export interface RecorderTakesProps {
  songId: string | null;
  title: string;
  recordings: RecordingRecord[];
  addRecording: (blob: Blob, label: string, duration: number) => Promise<RecordingRecord | undefined>;
  removeRecording: (id: string) => Promise<void>;
  updateTranscription: (id: string, text: string) => Promise<void>;
  onDeleted: () => void;
  autoTranscribe?: boolean;
  transcribe?: (blob: Blob) => Promise<string | undefined>;
  settings: RecordingPrefs;
  confirmBeforeDelete?: boolean;
  renderConfirm: (request: ConfirmRequest) => ReactNode;
  toast?: (message: string) => void;
}

export const RecorderTakes = forwardRef<RecorderTakesHandle, RecorderTakesProps>(function RecorderTakes(props, ref) {
  const { songId, title, recordings } = props;
  useImperativeHandle(ref, () => ({ transcribe: () => undefined }), []);
  return (
    <section className="recorder-takes" aria-label="Recordings" data-testid="recorder.page.takes">
      <h2>{songId ? `Recordings — ${title}` : 'Recordings'}</h2>
      {!songId ? (
        <p className="empty-state">Select a song to see its recordings</p>
      ) : recordings.length === 0 ? (
        <p className="empty-state">No recordings yet for this song</p>
      ) : (
        <ul className="recorder-list" data-testid="recorder.page.list">
          {recordings.map((row) => (
            <li key={row.id} className="recorder-row" data-testid="recorder.page.row" data-id={row.id}>
              <span className="recorder-row-label" data-testid="recorder.page.row-label">
                {row.label}
              </span>
              <span className="recorder-row-duration" data-testid="recorder.page.row-duration">
                {mmss(row.duration)}
              </span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
});

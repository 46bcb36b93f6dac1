// The lower half of the Voice Recorder page: the heading and empty states of
// the song's takes, the import button and the rows.
import type { ReactNode, Ref } from 'react';
import type { RecordingRecord } from '../account/recordings';
import { ImportRecordingsButton } from './importRecordingsButton';
import type { RecordingPrefs } from './recorderSettings';
import { RecordingRows, type RecordingRowsHandle } from './RecordingRows';
import type { ConfirmRequest } from './recordingRowsShared';

export interface RecorderTakesProps {
  songId: string | null;
  title: string;
  recordings: RecordingRecord[];
  addRecording: (blob: Blob, label: string, duration: number, options?: { bulk?: boolean }) => Promise<RecordingRecord | undefined>;
  removeRecording: (id: string) => Promise<void>;
  updateTranscription: (id: string, text: string) => Promise<void>;
  onDeleted: () => void;
  autoTranscribe?: boolean;
  transcribe?: (blob: Blob) => Promise<string | undefined>;
  settings: RecordingPrefs;
  confirmBeforeDelete?: boolean;
  renderConfirm: (request: ConfirmRequest) => ReactNode;
  toast?: (message: string) => void;
  rows: Ref<RecordingRowsHandle>;
  onImported: (row: RecordingRecord) => void;
}

export function RecorderTakes(props: RecorderTakesProps) {
  const { songId, title, recordings } = props;
  return (
    <section className="recorder-takes" aria-label="Recordings" data-testid="recorder.page.takes">
      <div className="recorder-takes-head">
        <h2>{songId ? `Recordings — ${title}` : 'Recordings'}</h2>
        <ImportRecordingsButton songId={songId} addRecording={props.addRecording} onAdded={props.onImported} toast={props.toast} />
      </div>
      {!songId ? (
        <p className="empty-state">Select a song to see its recordings</p>
      ) : (
        <>
          {recordings.length === 0 && <p className="empty-state">No recordings yet for this song</p>}
          {/* Keyed by song: changing the song unmounts the rows, which stops playback. */}
          <RecordingRows
            key={songId}
            ref={props.rows}
            songId={songId}
            recordings={recordings}
            removeRecording={props.removeRecording}
            updateTranscription={props.updateTranscription}
            transcribe={props.transcribe}
            settings={props.settings}
            confirmBeforeDelete={props.confirmBeforeDelete}
            renderConfirm={props.renderConfirm}
            toast={props.toast}
            onDeleted={props.onDeleted}
          />
        </>
      )}
    </section>
  );
}

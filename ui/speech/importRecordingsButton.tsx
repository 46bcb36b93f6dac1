// "Import" on the Voice Recorder page: audio files from disk become takes of
// the open song.
import { useRef, useState } from 'react';
import type { RecordingRecord } from '../account/recordings';
import { IMPORT_ACCEPT, importRecordingFiles, type AddRecording } from './importRecordings';

export interface ImportRecordingsButtonProps {
  /** Disabled without a song: a take needs one to belong to. */
  songId: string | null;
  addRecording: AddRecording;
  /** Each take once stored (the page transcribes it when auto-transcribe is on). */
  onAdded?: (row: RecordingRecord) => void;
  toast?: (message: string) => void;
  className?: string;
}

export function ImportRecordingsButton({ songId, addRecording, onAdded, toast, className = 'button' }: ImportRecordingsButtonProps) {
  const input = useRef<HTMLInputElement>(null);
  const [importing, setImporting] = useState(false);

  const chosen = async (files: File[]) => {
    if (files.length === 0) return;
    setImporting(true);
    try {
      const { failed } = await importRecordingFiles(files, addRecording, onAdded);
      if (failed.length) toast?.(`Could not import ${failed.map((n) => `"${n}"`).join(', ')}`);
    } finally {
      setImporting(false);
    }
  };

  return (
    <>
      <button
        type="button"
        className={className}
        title="Import audio file"
        disabled={!songId || importing}
        onClick={() => input.current?.click()}
        data-testid="recorder.import"
      >
        Import
      </button>
      <input
        ref={input}
        type="file"
        accept={IMPORT_ACCEPT}
        multiple
        hidden
        onChange={(e) => {
          const files = [...(e.currentTarget.files ?? [])];
          // Cleared so choosing the same file again is a new choice.
          e.currentTarget.value = '';
          void chosen(files);
        }}
        data-testid="recorder.import.input"
      />
    </>
  );
}

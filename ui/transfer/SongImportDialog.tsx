// "Import song": the options a song file is imported with, and the progress
// card shown while the song is created and its recordings restored.
import { useState, type ComponentType } from 'react';
import type { TransferModalProps } from './ImportTextDialog';
import type { ParsedSongFile } from './songFile';

export interface SongImportChoice {
  title: string;
  bpm?: number;
  key?: string;
  genre?: string;
  withRecordings: boolean;
}

export const DEFAULT_IMPORT_TITLE = 'Imported Song';

/** What the dialog's fields amount to: blanks dropped, a tempo only from 40 to 300. */
export function importChoice(fields: { title: string; bpm: string; key: string; genre: string; withRecordings: boolean }): SongImportChoice {
  const choice: SongImportChoice = { title: fields.title.trim() || DEFAULT_IMPORT_TITLE, withRecordings: fields.withRecordings };
  const bpm = fields.bpm.trim() === '' ? NaN : Number(fields.bpm);
  if (Number.isFinite(bpm) && bpm >= 40 && bpm <= 300) choice.bpm = bpm;
  if (fields.key.trim() !== '') choice.key = fields.key.trim();
  if (fields.genre.trim() !== '') choice.genre = fields.genre.trim();
  return choice;
}

const recordingsText = (n: number) => `Import ${n} ${n === 1 ? 'recording' : 'recordings'}`;

export function SongImportDialog({
  Modal,
  file,
  onCancel,
  onImport,
}: {
  Modal: ComponentType<TransferModalProps>;
  file: ParsedSongFile;
  onCancel: () => void;
  onImport: (choice: SongImportChoice) => void;
}) {
  const [title, setTitle] = useState(file.song.title.trim() || DEFAULT_IMPORT_TITLE);
  const [bpm, setBpm] = useState(file.song.bpm === undefined ? '' : String(file.song.bpm));
  const [key, setKey] = useState(file.song.key ?? '');
  const [genre, setGenre] = useState(file.song.genre ?? '');
  const [withRecordings, setWithRecordings] = useState(true);
  const count = file.recordings.length;
  const submit = () => onImport(importChoice({ title, bpm, key, genre, withRecordings: withRecordings && count > 0 }));
  return (
    <Modal title="Import song" onCancel={onCancel} testId="transfer.song-import">
      <form
        className="transfer-options"
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <label>
          Title
          <input type="text" value={title} maxLength={255} onChange={(e) => setTitle(e.target.value)} data-autofocus data-testid="transfer.song-import.title" />
        </label>
        <label>
          BPM
          <input type="number" min={40} max={300} placeholder="—" value={bpm} onChange={(e) => setBpm(e.target.value)} data-testid="transfer.song-import.bpm" />
        </label>
        <label>
          Key
          <input type="text" value={key} maxLength={50} onChange={(e) => setKey(e.target.value)} data-testid="transfer.song-import.key" />
        </label>
        <label>
          Genre
          <input type="text" value={genre} maxLength={100} onChange={(e) => setGenre(e.target.value)} data-testid="transfer.song-import.genre" />
        </label>
        {count > 0 ? (
          <label className="transfer-check">
            <input type="checkbox" checked={withRecordings} onChange={(e) => setWithRecordings(e.target.checked)} data-testid="transfer.song-import.recordings" />
            {recordingsText(count)}
          </label>
        ) : (
          <p>This file has no embedded recordings.</p>
        )}
        <div className="modal-actions">
          <button type="button" className="button" onClick={onCancel}>
            Cancel
          </button>
          <button type="submit" className="button primary" data-testid="transfer.song-import.confirm">
            Import
          </button>
        </div>
      </form>
    </Modal>
  );
}

export interface ImportProgress {
  noun: string;
  current: number;
  total: number;
  /** Still creating, before any recording. */
  creating: boolean;
}

export function ImportProgressCard({ Modal, progress }: { Modal: ComponentType<TransferModalProps>; progress: ImportProgress }) {
  return (
    <Modal title={`Importing ${progress.noun}`} onCancel={() => undefined} busy role="dialog" testId="transfer.import-progress">
      <p role="status">{progress.creating ? `Creating ${progress.noun}…` : `Restoring recordings (${progress.current} of ${progress.total})…`}</p>
      {!progress.creating && <progress max={progress.total} value={progress.current} className="transfer-progress" />}
    </Modal>
  );
}

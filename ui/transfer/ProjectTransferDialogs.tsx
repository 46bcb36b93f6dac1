// "Export project" (bundle or manuscript) and "Import project" (a read bundle,
// before it goes to the service).
import { useState, type ComponentType } from 'react';
import type { ParsedBundle } from './bundle';
import type { TransferModalProps } from './ImportTextDialog';
import { RECORDINGS_OMITTED, type ExportFormat } from './projectTransfer';

export interface TypeWords {
  label: string;
  item: string;
  items: string;
}

export function ProjectExportDialog({
  Modal,
  includeVoiceNotes,
  onClose,
  run,
}: {
  Modal: ComponentType<TransferModalProps>;
  includeVoiceNotes: boolean;
  onClose: () => void;
  run: (format: ExportFormat, withRecordings: boolean) => Promise<{ saved: boolean; recordingsOmitted: boolean }>;
}) {
  const [format, setFormat] = useState<ExportFormat>('bundle');
  const [withRecordings, setWithRecordings] = useState(true);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<{ error: boolean; text: string } | null>(null);
  const audio = withRecordings && includeVoiceNotes;
  const submit = async () => {
    setBusy(true);
    setNote(null);
    try {
      const { saved, recordingsOmitted } = await run(format, withRecordings);
      if (!saved) return;
      if (recordingsOmitted) setNote({ error: false, text: RECORDINGS_OMITTED });
      else onClose();
    } catch (e) {
      console.error('Failed to export project', e);
      setNote({ error: true, text: e instanceof Error ? e.message : String(e) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <Modal title="Export project" role="dialog" onCancel={onClose} busy={busy} testId="transfer.project-export">
      <fieldset className="transfer-formats">
        <legend className="visually-hidden">Format</legend>
        <label>
          <input type="radio" name="project-format" checked={format === 'bundle'} onChange={() => setFormat('bundle')} data-autofocus data-testid="transfer.project-export.bundle" />
          <span>Project bundle (.sproj)</span>
          <small>Re-importable file with full songs{audio ? ' and recordings' : ''}.</small>
        </label>
        <label>
          <input type="radio" name="project-format" checked={format === 'manuscript'} onChange={() => setFormat('manuscript')} data-testid="transfer.project-export.manuscript" />
          <span>Manuscript (.md)</span>
          <small>Human-readable Markdown of the lyrics.</small>
        </label>
      </fieldset>
      {format === 'bundle' && (
        <div className="transfer-options">
          <label className="transfer-check">
            <input type="checkbox" checked={withRecordings} onChange={(e) => setWithRecordings(e.target.checked)} data-testid="transfer.project-export.recordings" />
            Include audio recordings
          </label>
        </div>
      )}
      {note && (
        <p className={note.error ? 'modal-error' : ''} role={note.error ? 'alert' : 'status'} data-testid="transfer.project-export.note">
          {note.text}
        </p>
      )}
      <div className="modal-actions">
        <button type="button" className="button" onClick={onClose} disabled={busy}>
          Cancel
        </button>
        <button type="button" className="button primary" onClick={() => void submit()} disabled={busy} data-testid="transfer.project-export.confirm">
          {busy ? 'Exporting…' : 'Export'}
        </button>
      </div>
    </Modal>
  );
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function ProjectImportDialog({
  Modal,
  bundle,
  words,
  onCancel,
  onImport,
}: {
  Modal: ComponentType<TransferModalProps>;
  bundle: ParsedBundle;
  words: TypeWords;
  onCancel: () => void;
  onImport: (withRecordings: boolean) => void;
}) {
  const [withRecordings, setWithRecordings] = useState(true);
  const entries = bundle.entries.length;
  const recordings = bundle.entries.reduce((n, e) => n + e.recordings.length, 0);
  return (
    <Modal title="Import project" onCancel={onCancel} testId="transfer.project-import">
      <p>
        <strong data-testid="transfer.project-import.name">{bundle.project.name}</strong>
      </p>
      <p data-testid="transfer.project-import.summary">
        {words.label} · {plural(entries, words.item, words.items)}
      </p>
      {bundle.skipped > 0 && (
        <p className="modal-error" data-testid="transfer.project-import.skipped">
          {bundle.skipped} malformed {bundle.skipped === 1 ? 'entry was' : 'entries were'} skipped.
        </p>
      )}
      {recordings > 0 ? (
        <div className="transfer-options">
          <label className="transfer-check">
            <input type="checkbox" checked={withRecordings} onChange={(e) => setWithRecordings(e.target.checked)} data-testid="transfer.project-import.recordings" />
            Import {plural(recordings, 'recording', 'recordings')} across {plural(entries, words.item, words.items)}
          </label>
        </div>
      ) : (
        <p>This project has no embedded recordings.</p>
      )}
      <div className="modal-actions">
        <button type="button" className="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="button primary" onClick={() => onImport(withRecordings && recordings > 0)} data-autofocus data-testid="transfer.project-import.confirm">
          Import
        </button>
      </div>
    </Modal>
  );
}

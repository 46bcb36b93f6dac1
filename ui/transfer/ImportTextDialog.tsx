// "Import File": a document's text into the open song, through an editable
// preview. The song is touched only by the final button; every failure stays
// inside the dialog.
import { useEffect, useRef, useState, type ComponentType, type ReactNode } from 'react';
import { bytesToBase64 } from './base64';
import { createExtractors } from './engines';
import { ImportError, TEXT_IMPORT_EXTENSIONS, cleanFileName, extractText, type ExtractionResult, type Extractors } from './textImport';
import './transfer.css';

export type ImportMode = 'append' | 'replace';

/** The shell's modal (focus trap, Escape, backdrop), handed down. */
export interface TransferModalProps {
  title: string;
  onCancel: () => void;
  busy?: boolean;
  testId?: string;
  role?: 'alertdialog' | 'dialog';
  children: ReactNode;
}

/** The AI photo transcription, supplied by the AI feature; absent means no AI box. */
export type TranscribeImage = (image: { base64: string; mediaType: string }) => Promise<string>;

export interface ImportTextDialogProps {
  Modal: ComponentType<TransferModalProps>;
  onClose: () => void;
  onImport: (text: string, mode: ImportMode) => void;
  /** A file to start with (dropped on the window); the dialog reads it at once. */
  initialFile?: File | null;
  extractors?: Extractors;
  transcribeImage?: TranscribeImage;
}

type Stage =
  | { kind: 'choose' }
  | { kind: 'working'; name: string; status: string; fraction: number }
  | { kind: 'failed'; message: string }
  | { kind: 'preview'; name: string; result: ExtractionResult; file: File };

const AI_IMAGE_TYPES: Record<string, string> = { '.jpg': 'image/jpeg', '.jpeg': 'image/jpeg', '.png': 'image/png', '.webp': 'image/webp' };

export function ImportTextDialog({ Modal, onClose, onImport, initialFile, extractors, transcribeImage }: ImportTextDialogProps) {
  const engines = useRef<Extractors | null>(extractors ?? null);
  const [stage, setStage] = useState<Stage>({ kind: 'choose' });
  const [text, setText] = useState('');
  const [mode, setMode] = useState<ImportMode>('append');
  const [dragging, setDragging] = useState(false);
  const picker = useRef<HTMLInputElement>(null);
  // A file chosen while another is still being read wins; the late answer is dropped.
  const run = useRef(0);
  const [ai, setAi] = useState<{ running: boolean; error: boolean; ocrText: string | null }>({ running: false, error: false, ocrText: null });

  const read = (file: File) => {
    const id = ++run.current;
    const name = cleanFileName(file.name);
    setAi({ running: false, error: false, ocrText: null });
    setStage({ kind: 'working', name, status: '', fraction: 0 });
    engines.current ??= createExtractors();
    extractText(file, engines.current, (status, fraction) => {
      if (run.current === id) setStage({ kind: 'working', name, status, fraction });
    })
      .then((result) => {
        if (run.current !== id) return;
        setText(result.text);
        setStage({ kind: 'preview', name, result, file });
      })
      .catch((e: unknown) => {
        if (run.current !== id) return;
        setStage({ kind: 'failed', message: e instanceof ImportError ? e.message : 'Failed to import file.' });
      });
  };

  useEffect(() => {
    if (initialFile) read(initialFile);
    return () => {
      run.current++;
    };
    // Only the file the dialog opened with.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const browse = () => picker.current?.click();
  const working = stage.kind === 'working';

  const dropZone = (
    <div
      className={dragging ? 'import-drop dragging' : 'import-drop'}
      data-testid="transfer.import.drop"
      onDragOver={(e) => {
        if (![...e.dataTransfer.types].includes('Files')) return;
        e.preventDefault();
        e.stopPropagation();
        setDragging(true);
      }}
      onDragLeave={() => setDragging(false)}
      onDrop={(e) => {
        e.preventDefault();
        e.stopPropagation();
        setDragging(false);
        const file = e.dataTransfer.files[0];
        if (file) read(file);
      }}
    >
      <button type="button" className="import-drop-button" onClick={browse} data-autofocus data-testid="transfer.import.browse">
        <strong>{dragging ? 'Drop your file here' : 'Drag & drop your file here'}</strong>
        <span>or click to browse</span>
      </button>
      <p className="import-supports">Supports: TXT · MD · LRC · PDF · DOCX · PNG · JPG · WEBP</p>
    </div>
  );

  let body: ReactNode;
  if (stage.kind === 'choose') {
    body = dropZone;
  } else if (stage.kind === 'working') {
    body = (
      <div className="import-working" role="status" data-testid="transfer.import.working">
        <p>
          <strong>Processing "{stage.name}"…</strong>
        </p>
        <p>OCR may take a few seconds for scanned documents and images.</p>
        <progress max={1} value={stage.fraction} aria-label={stage.status || 'Reading the file'} />
        {stage.status && <p className="import-status">{stage.status}</p>}
      </div>
    );
  } else if (stage.kind === 'failed') {
    body = (
      <div className="import-failed">
        <p className="modal-error" role="alert" data-testid="transfer.import.error">
          {stage.message}
        </p>
        <div className="modal-actions">
          <button type="button" className="button" onClick={() => setStage({ kind: 'choose' })} data-autofocus data-testid="transfer.import.retry">
            Try another file
          </button>
        </div>
      </div>
    );
  } else {
    const { result, name, file } = stage;
    const confidence = result.confidence;
    const ext = name.slice(name.lastIndexOf('.')).toLowerCase();
    const mediaType = AI_IMAGE_TYPES[ext];
    const showAi = transcribeImage && result.method === 'image-ocr' && mediaType;
    const lowForAi = confidence !== undefined && confidence < 0.6;
    const runAi = async () => {
      if (!transcribeImage || !mediaType) return;
      const before = text;
      setAi((a) => ({ ...a, running: true, error: false }));
      try {
        const base64 = bytesToBase64(new Uint8Array(await file.arrayBuffer()));
        const answer = await transcribeImage({ base64, mediaType });
        setText(answer);
        setAi({ running: false, error: false, ocrText: before });
      } catch (e) {
        console.error('[Import] AI transcription failed', e);
        setAi((a) => ({ ...a, running: false, error: true }));
      }
    };
    body = (
      <div className="import-preview" data-testid="transfer.import.preview">
        <p className="import-file-name" data-testid="transfer.import.file-name">
          {name}
        </p>
        {confidence !== undefined && (
          <p className={confidence < 0.7 ? 'import-confidence low' : 'import-confidence'} data-testid="transfer.import.confidence">
            OCR confidence: {Math.round(confidence * 100)}%
          </p>
        )}
        {result.warnings.length > 0 && (
          <ul className="import-warnings" data-testid="transfer.import.warnings">
            {result.warnings.map((w, i) => (
              <li key={i}>{w}</li>
            ))}
          </ul>
        )}
        {showAi && (
          <div className={lowForAi ? 'import-ai emphasised' : 'import-ai'} data-testid="transfer.import.ai">
            {lowForAi && <p>Low recognition confidence — AI transcription is more accurate, especially for handwriting.</p>}
            <div className="import-ai-actions">
              <button type="button" className={lowForAi ? 'button primary' : 'button'} disabled={ai.running} onClick={() => void runAi()}>
                {ai.running ? 'Transcribing…' : 'Try AI transcription'}
              </button>
              {ai.ocrText !== null && (
                <button
                  type="button"
                  className="button"
                  onClick={() => {
                    setText(ai.ocrText ?? '');
                    setAi({ running: false, error: false, ocrText: null });
                  }}
                >
                  Restore on-device text
                </button>
              )}
            </div>
            <p className="import-ai-note">This sends the image to the AI service for transcription.</p>
            {ai.error && <p className="modal-error">AI transcription failed. Please try again.</p>}
          </div>
        )}
        <label className="import-text-label" htmlFor="transfer-import-text">
          Extracted text — edit before importing
        </label>
        <textarea
          id="transfer-import-text"
          className="import-text"
          data-testid="transfer.import.text"
          placeholder="Extracted text will appear here…"
          value={text}
          onChange={(e) => setText(e.target.value)}
          rows={10}
          data-autofocus
        />
        <fieldset className="import-mode">
          <legend className="visually-hidden">How to import</legend>
          <label>
            <input type="radio" name="import-mode" checked={mode === 'append'} onChange={() => setMode('append')} data-testid="transfer.import.mode.append" />
            Append to existing lyrics
          </label>
          <label>
            <input type="radio" name="import-mode" checked={mode === 'replace'} onChange={() => setMode('replace')} data-testid="transfer.import.mode.replace" />
            Replace lyrics
          </label>
        </fieldset>
        <div className="modal-actions">
          <button type="button" className="button" onClick={browse} data-testid="transfer.import.change">
            Change file
          </button>
          <button
            type="button"
            className="button primary"
            disabled={text.trim() === ''}
            data-testid="transfer.import.confirm"
            onClick={() => {
              onImport(text, mode);
              onClose();
            }}
          >
            {mode === 'append' ? 'Append to Song' : 'Replace Lyrics'}
          </button>
        </div>
      </div>
    );
  }

  return (
    <Modal title="Import File" role="dialog" onCancel={onClose} busy={false} testId="transfer.import">
      <div className="import-dialog">
        <input
          ref={picker}
          type="file"
          hidden
          accept={TEXT_IMPORT_EXTENSIONS.join(',')}
          data-testid="transfer.import.file"
          onChange={(e) => {
            const file = e.target.files?.[0];
            e.target.value = '';
            if (file) read(file);
          }}
        />
        {body}
        {!working && stage.kind !== 'preview' && (
          <div className="modal-actions">
            <button type="button" className="button" onClick={onClose} data-testid="transfer.import.cancel">
              Cancel
            </button>
          </div>
        )}
      </div>
    </Modal>
  );
}

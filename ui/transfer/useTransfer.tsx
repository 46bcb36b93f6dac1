// What the workspace mounts for import and export: the editor's Export and
// Import buttons, "Import Song", files dropped on the window, and the dialogs
// these open. The shell hands in what belongs to other features.
import { useCallback, useEffect, useRef, useState, type ComponentType, type ReactNode } from 'react';
import { usePreferences } from '../settings/PreferencesProvider';
import { ImportTextDialog, type TranscribeImage, type TransferModalProps } from './ImportTextDialog';
import { ImportProgressCard, SongImportDialog, type ImportProgress } from './SongImportDialog';
import { exportSong, importSong, readChosenSongFile, type ExportedSong, type SongImportDeps } from './songTransfer';
import { extensionOf } from './textImport';
import { mergeImportedText } from './merge';
import type { ParsedSongFile, ReadRules } from './songFile';

export interface TransferDeps {
  Modal: ComponentType<TransferModalProps>;
  toast: (message: string) => void;
  /** Runs `action` once the unsaved-changes guard lets it. */
  guardAction: (action: () => void) => void;
  rules: ReadRules;
  fileName: (song: ExportedSong) => string;
  createSong: SongImportDeps['createSong'];
  songExists: (id: string) => Promise<boolean>;
  openSong: (id: string, projectId?: string) => void;
  songCreated: () => void;
  /** Replaces the open song's lyrics in the editor (an edit like typing); false when no song or draft is open. */
  setLyrics: (text: string) => boolean;
  songOpen: boolean;
  transcribeImage?: TranscribeImage;
}

export interface EditorFileState {
  isDraft: boolean;
  song: ExportedSong;
}

export interface Transfer {
  /** The editor's Export and Import buttons. */
  editorButtons: (state: EditorFileState) => ReactNode;
  openTextImport: () => void;
  /** "Import Song": into the library, or into a project. */
  chooseSongFile: (projectId?: string) => void;
  dialogs: ReactNode;
}

const SONG_FILE_ACCEPT = '.spro,.json,application/json';

export function useTransfer(d: TransferDeps): Transfer {
  const { preferences } = usePreferences();
  const [textImport, setTextImport] = useState<{ file: File | null } | null>(null);
  const [pending, setPending] = useState<{ file: ParsedSongFile; projectId?: string } | null>(null);
  const [progress, setProgress] = useState<ImportProgress | null>(null);
  const songInput = useRef<HTMLInputElement>(null);
  const songTarget = useRef<string | undefined>(undefined);
  const latest = useRef(d);
  latest.current = d;

  const takeSongFile = useCallback(async (file: File, projectId?: string) => {
    const read = await readChosenSongFile(file, latest.current.rules);
    if (!read.ok) return latest.current.toast(read.error);
    latest.current.guardAction(() => setPending({ file: read.value, projectId }));
  }, []);

  const chooseSongFile = useCallback((projectId?: string) => {
    songTarget.current = projectId;
    songInput.current?.click();
  }, []);

  const sync = preferences.sync;
  // The lyrics as the editor last drew them, unsaved edits included: what an import appends to.
  const editorLyrics = useRef('');
  const editorButtons = ({ isDraft, song }: EditorFileState) => {
    editorLyrics.current = song.lyrics;
    return (
    <>
      <button
        type="button"
        className="button"
        data-testid="editor.import"
        title="Import text from a file (TXT, PDF, DOCX, image)"
        disabled={song.id === ''}
        onClick={() => setTextImport({ file: null })}
      >
        Import
      </button>
      <button
        type="button"
        className="button"
        data-testid="editor.export"
        disabled={isDraft || song.id === ''}
        title={isDraft ? 'Save the song before exporting' : 'Export this song as a file'}
        onClick={() =>
          void exportSong(song, { includeMetadata: sync.exportIncludeMetadata, includeVoiceNotes: sync.includeVoiceNotes, fileName: latest.current.fileName })
            .then((saved) => saved && latest.current.toast('Song exported'))
            .catch((e) => console.error('Failed to export song', e))
        }
      >
        Export
      </button>
    </>
    );
  };

  // Files dropped anywhere on the window: song files import as songs, documents
  // go to the import dialog of the open song. The web view must never open a
  // dropped file as a page.
  const songOpen = d.songOpen;
  useEffect(() => {
    const carriesFiles = (e: DragEvent) => [...(e.dataTransfer?.types ?? [])].includes('Files');
    const over = (e: DragEvent) => {
      if (carriesFiles(e)) e.preventDefault();
    };
    const drop = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      const file = e.dataTransfer?.files[0];
      if (!file) return;
      const ext = extensionOf(file.name);
      if (ext === '.spro') void takeSongFile(file);
      else if (songOpen) setTextImport({ file });
    };
    window.addEventListener('dragover', over);
    window.addEventListener('drop', drop);
    return () => {
      window.removeEventListener('dragover', over);
      window.removeEventListener('drop', drop);
    };
  }, [songOpen, takeSongFile]);

  const runImport = (file: ParsedSongFile, projectId: string | undefined, choice: Parameters<typeof importSong>[1]) => {
    setPending(null);
    const c = latest.current;
    void importSong(file, choice, projectId, {
      createSong: c.createSong,
      openSong: (id) => c.openSong(id, projectId),
      songExists: c.songExists,
      songCreated: c.songCreated,
      progress: setProgress,
    }).then((outcome) => {
      if (outcome.kind !== 'vanished') latest.current.toast(outcome.message);
    });
  };

  const dialogs = (
    <>
      <input
        ref={songInput}
        type="file"
        hidden
        accept={SONG_FILE_ACCEPT}
        data-testid="transfer.song-file"
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (file) void takeSongFile(file, songTarget.current);
        }}
      />
      {textImport && (
        <ImportTextDialog
          Modal={d.Modal}
          initialFile={textImport.file}
          onClose={() => setTextImport(null)}
          onImport={(text, mode) => latest.current.setLyrics(mergeImportedText(editorLyrics.current, text, mode))}
          transcribeImage={preferences.ai.enabled ? d.transcribeImage : undefined}
        />
      )}
      {pending && (
        <SongImportDialog Modal={d.Modal} file={pending.file} onCancel={() => setPending(null)} onImport={(choice) => runImport(pending.file, pending.projectId, choice)} />
      )}
      {progress && <ImportProgressCard Modal={d.Modal} progress={progress} />}
    </>
  );

  const openTextImport = useCallback(() => setTextImport({ file: null }), []);
  return { editorButtons, openTextImport, chooseSongFile, dialogs };
}

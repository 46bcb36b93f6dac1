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
import { shutdownOcr } from './engines';
import type { ParsedSongFile, ReadRules } from './songFile';
import { readBundle, type ParsedBundle } from './bundle';
import { ProjectExportDialog, ProjectImportDialog, type TypeWords } from './ProjectTransferDialogs';
import { exportProject, importProjectBundle, type BundleInput, type ExportedMember, type ExportedProject, type LocalSong } from './projectTransfer';
import { READ_FAILED } from './songTransfer';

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
  songCreated: (songId: string) => void;
  /** Replaces the open song's lyrics in the editor (an edit like typing); false when no song or draft is open. */
  setLyrics: (text: string) => boolean;
  songOpen: boolean;
  transcribeImage?: TranscribeImage;
  /** Projects (the project views' words, this device's songs, the service's bundle import). */
  typeWords: (type: string) => TypeWords;
  count: (lyrics: string) => { words: number; lines: number };
  localSong: (id: string) => LocalSong | undefined;
  importBundle: (input: BundleInput) => Promise<{ projectId: string; songs: { position: number; createdSongId: string }[] }>;
  /** Refreshes the project and song lists and opens the project. */
  openProject: (id: string) => void;
}

/** What the project views offer for files. */
export interface ProjectTransferSlots {
  exportProject: (project: ExportedProject, members: ExportedMember[]) => void;
  importSong: (projectId: string) => void;
  importProject: () => void;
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
  projects: ProjectTransferSlots;
}

const PROJECT_FILE_ACCEPT = '.sproj,.json,application/json';
const SONG_FILE_ACCEPT = '.spro,.json,application/json';

export function useTransfer(d: TransferDeps): Transfer {
  const { preferences } = usePreferences();
  const [textImport, setTextImport] = useState<{ file: File | null } | null>(null);
  const [pending, setPending] = useState<{ file: ParsedSongFile; projectId?: string } | null>(null);
  const [progress, setProgress] = useState<ImportProgress | null>(null);
  const songInput = useRef<HTMLInputElement>(null);
  const projectInput = useRef<HTMLInputElement>(null);
  const [projectExport, setProjectExport] = useState<{ project: ExportedProject; members: ExportedMember[] } | null>(null);
  const [projectImport, setProjectImport] = useState<ParsedBundle | null>(null);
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
      // The editor (and the import dialog's own drop zone) took it already: a
      // file dropped on the editor opens the dialog without being read.
      if (!carriesFiles(e) || e.defaultPrevented) return;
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

  const takeProjectFile = async (file: File) => {
    let text: string;
    try {
      text = await file.text();
    } catch {
      return latest.current.toast(READ_FAILED);
    }
    const read = readBundle(text, latest.current.rules);
    if (!read.ok) return latest.current.toast(read.error);
    setProjectImport(read.value);
  };

  const runProjectImport = (bundle: ParsedBundle, withRecordings: boolean) => {
    setProjectImport(null);
    void importProjectBundle(bundle, withRecordings, { importBundle: latest.current.importBundle, progress: setProgress }).then((outcome) => {
      if (outcome.kind === 'failed') return latest.current.toast(outcome.message);
      if (outcome.message) latest.current.toast(outcome.message);
      latest.current.openProject(outcome.projectId);
    });
  };

  const projects: ProjectTransferSlots = {
    exportProject: (project, members) => setProjectExport({ project, members }),
    importSong: (projectId) => chooseSongFile(projectId),
    importProject: () => projectInput.current?.click(),
  };

  const dialogs = (
    <>
      <input
        ref={projectInput}
        type="file"
        hidden
        accept={PROJECT_FILE_ACCEPT}
        data-testid="transfer.project-file"
        onChange={(e) => {
          const file = e.target.files?.[0];
          e.target.value = '';
          if (file) void takeProjectFile(file);
        }}
      />
      {projectExport && (
        <ProjectExportDialog
          Modal={d.Modal}
          includeVoiceNotes={sync.includeVoiceNotes}
          onClose={() => setProjectExport(null)}
          run={(format, withRecordings) =>
            exportProject(format, projectExport.project, projectExport.members, withRecordings, {
              includeMetadata: sync.exportIncludeMetadata,
              includeVoiceNotes: sync.includeVoiceNotes,
              localSong: latest.current.localSong,
              typeLabel: (type) => latest.current.typeWords(type).label,
              count: latest.current.count,
            })
          }
        />
      )}
      {projectImport && (
        <ProjectImportDialog
          Modal={d.Modal}
          bundle={projectImport}
          words={d.typeWords(projectImport.project.type)}
          onCancel={() => setProjectImport(null)}
          onImport={(withRecordings) => runProjectImport(projectImport, withRecordings)}
        />
      )}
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
  // The OCR worker holds tens of megabytes; it goes with the workspace (a sign-out).
  useEffect(() => () => void shutdownOcr().catch((e) => console.warn('[Import] could not stop the OCR engine', e)), []);
  return { editorButtons, openTextImport, chooseSongFile, dialogs, projects };
}

// The song file flows, free of React: exporting the open song and importing
// a file as a new song with its recordings. What belongs to other features
// (creating the song, opening it, the goals tracker) is handed in.
import type { SongContent } from '../account/localDb';
import { addRecording, deleteRecordingsOfSong, listRecordings, recordingId } from '../account/recordings';
import { saveFile } from '../platform/files';
import { buildSongFile, fileRecording, readSongFile, recordingBlob, serializeSongFile, type ParsedSongFile, type ReadRules, type Read } from './songFile';
import type { ImportProgress, SongImportChoice } from './SongImportDialog';

export const SONG_FILTER = { name: 'Songloft Zez Song', extensions: ['spro'] };
export const READ_FAILED = 'Could not read that file.';
export const SONG_IMPORT_FAILED = 'Could not import this song.';

export interface ExportedSong extends SongContent {
  id: string;
}

export interface SongExportDeps {
  includeMetadata: boolean;
  includeVoiceNotes: boolean;
  fileName: (song: ExportedSong) => string;
  save?: typeof saveFile;
  recordings?: typeof listRecordings;
}

/** True when the file was written, false when the writer cancelled the save. */
export async function exportSong(song: ExportedSong, d: SongExportDeps): Promise<boolean> {
  const stored = d.includeVoiceNotes ? await (d.recordings ?? listRecordings)(song.id) : [];
  const recordings = await Promise.all(stored.map(fileRecording));
  const text = serializeSongFile(buildSongFile(song, recordings, { includeMetadata: d.includeMetadata }));
  return (d.save ?? saveFile)(text, `${d.fileName(song)}.spro`, SONG_FILTER, 'application/json');
}

/** A chosen file, read and checked; the error is the text to show. */
export async function readChosenSongFile(file: Blob, rules: ReadRules): Promise<Read<ParsedSongFile>> {
  let text: string;
  try {
    text = await file.text();
  } catch {
    return { ok: false, error: READ_FAILED };
  }
  return readSongFile(text, rules);
}

export interface SongImportDeps {
  createSong: (input: {
    title: string;
    lyrics: string;
    bpm?: number;
    key?: string;
    genre?: string;
    metronomeSettings?: Record<string, unknown>;
    projectId?: string;
  }) => Promise<{ id: string }>;
  openSong: (id: string) => void;
  songExists: (id: string) => Promise<boolean>;
  /** Counted by the goals tracker; the id lets it leave the new song out of the songs before it. */
  songCreated: (songId: string) => void;
  progress: (p: ImportProgress | null) => void;
  addRecording?: typeof addRecording;
}

export type SongImportOutcome = { kind: 'imported'; songId: string; message: string } | { kind: 'failed'; message: string } | { kind: 'vanished' };

export async function importSong(file: ParsedSongFile, choice: SongImportChoice, projectId: string | undefined, d: SongImportDeps): Promise<SongImportOutcome> {
  const add = d.addRecording ?? addRecording;
  d.progress({ noun: 'song', current: 0, total: 0, creating: true });
  try {
    let songId: string;
    try {
      const input: Parameters<SongImportDeps['createSong']>[0] = { title: choice.title, lyrics: file.song.lyrics };
      if (choice.bpm !== undefined) input.bpm = choice.bpm;
      if (choice.key !== undefined) input.key = choice.key;
      if (choice.genre !== undefined) input.genre = choice.genre;
      if (file.song.metronomeSettings) input.metronomeSettings = file.song.metronomeSettings;
      if (projectId !== undefined) input.projectId = projectId;
      songId = (await d.createSong(input)).id;
    } catch (e) {
      console.error('[Import] song creation failed', e);
      return { kind: 'failed', message: SONG_IMPORT_FAILED };
    }
    d.openSong(songId);
    let restored = 0;
    if (choice.withRecordings) {
      const total = file.recordings.length;
      for (const [i, rec] of file.recordings.entries()) {
        d.progress({ noun: 'song', current: i + 1, total, creating: false });
        try {
          const record = { id: recordingId(true), songId, label: rec.label, blob: recordingBlob(rec), duration: rec.duration, createdAt: rec.createdAt };
          await add(rec.transcription === undefined ? record : { ...record, transcription: rec.transcription });
          restored++;
        } catch (e) {
          console.error('Failed to restore a recording during import', e);
        }
      }
    }
    if (!(await d.songExists(songId))) {
      await deleteRecordingsOfSong(songId);
      return { kind: 'vanished' };
    }
    d.songCreated(songId);
    const suffix = restored === 0 ? '' : ` with ${restored} ${restored === 1 ? 'recording' : 'recordings'}`;
    return { kind: 'imported', songId, message: `Imported "${choice.title}"${suffix}` };
  } finally {
    d.progress(null);
  }
}

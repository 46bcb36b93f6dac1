// The song file (".spro"): one song with its recordings, indented JSON. The
// reader trusts nothing: every field is checked and a bad optional field is
// dropped rather than refusing the whole file.
import { base64ToBytes, bytesToBase64, utf8Length } from './base64';

export const SONG_FORMAT = 'songloft-pro-song';
export const SONG_FILE_VERSION = 1;
/** Counted both in characters and in UTF-8 bytes. */
export const SONG_FILE_LIMIT = 52_428_800;

export const SONG_ERRORS = {
  tooLarge: 'This file is too large to import.',
  notJson: "This isn't a valid Songloft Zez song file.",
  wrongFormat: "This isn't a Songloft Zez song file.",
  newer: 'This song was exported by a newer version of Songloft Zez. Please update to import it.',
  missing: 'This Songloft Zez song file is missing its title or lyrics.',
} as const;

export type Read<T> = { ok: true; value: T } | { ok: false; error: string };

export interface FileRecording {
  id: string;
  label: string;
  /** Seconds. */
  duration: number;
  createdAt: string;
  mimeType: string;
  /** The audio bytes in standard Base64. */
  data: string;
  transcription?: string;
}

export interface FileSong {
  title: string;
  lyrics: string;
  bpm?: number;
  key?: string;
  genre?: string;
  metronomeSettings?: Record<string, unknown>;
}

export interface SongFile {
  version: number;
  format: typeof SONG_FORMAT;
  exportedAt: string;
  song: FileSong;
  recordings: FileRecording[];
}

export interface ParsedSongFile {
  exportedAt: string;
  song: FileSong;
  recordings: FileRecording[];
}

/** What decides whether a song's metronome settings are kept (the metronome's own rules). */
export interface ReadRules {
  isMetronomeSettings: (value: unknown) => boolean;
}

/** A recording as the recordings database holds it. */
export interface StoredRecording {
  id: string;
  label: string;
  blob: Blob;
  duration: number;
  createdAt: string;
  transcription?: string;
}

export interface SongSource {
  title: string;
  lyrics: string;
  bpm?: number;
  key?: string;
  genre?: string;
  metronomeSettings?: Record<string, unknown>;
}

export interface ExportOptions {
  /** `sync.exportIncludeMetadata`. */
  includeMetadata: boolean;
}

/** The song object of a file or bundle entry, keys in the file's order. */
export function fileSong(song: SongSource, options: ExportOptions): FileSong {
  const out: FileSong = { title: song.title, lyrics: song.lyrics };
  if (options.includeMetadata) {
    if (song.bpm !== undefined && song.bpm !== null) out.bpm = song.bpm;
    if (song.key !== undefined && song.key !== null) out.key = song.key;
    if (song.genre !== undefined && song.genre !== null) out.genre = song.genre;
  }
  if (song.metronomeSettings) out.metronomeSettings = song.metronomeSettings;
  return out;
}

export async function fileRecording(rec: StoredRecording): Promise<FileRecording> {
  const bytes = new Uint8Array(await rec.blob.arrayBuffer());
  const out: FileRecording = {
    id: rec.id,
    label: rec.label,
    duration: rec.duration,
    createdAt: rec.createdAt,
    mimeType: rec.blob.type || 'audio/webm',
    data: bytesToBase64(bytes),
  };
  if (rec.transcription !== undefined) out.transcription = rec.transcription;
  return out;
}

export function buildSongFile(song: SongSource, recordings: FileRecording[], options: ExportOptions, now = new Date()): SongFile {
  return { version: SONG_FILE_VERSION, format: SONG_FORMAT, exportedAt: now.toISOString(), song: fileSong(song, options), recordings };
}

export function serializeSongFile(file: SongFile): string {
  return JSON.stringify(file, null, 2);
}

export function exceedsLimit(text: string, limit: number): boolean {
  return text.length > limit || utf8Length(text) > limit;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export function versionOf(v: Record<string, unknown>): number {
  return typeof v.version === 'number' ? v.version : 0;
}

/** A song object as a file carries it, or null when its title or lyrics are missing. */
export function readFileSong(raw: unknown, rules: ReadRules): FileSong | null {
  if (!isObject(raw) || typeof raw.title !== 'string' || typeof raw.lyrics !== 'string') return null;
  const song: FileSong = { title: raw.title, lyrics: raw.lyrics };
  if (typeof raw.bpm === 'number' && raw.bpm >= 40 && raw.bpm <= 300) song.bpm = raw.bpm;
  if (typeof raw.key === 'string') song.key = raw.key;
  if (typeof raw.genre === 'string') song.genre = raw.genre;
  if (isObject(raw.metronomeSettings) && rules.isMetronomeSettings(raw.metronomeSettings)) {
    song.metronomeSettings = raw.metronomeSettings;
  }
  return song;
}

export function readFileRecordings(raw: unknown): FileRecording[] {
  if (!Array.isArray(raw)) return [];
  const out: FileRecording[] = [];
  for (const r of raw) {
    if (!isObject(r)) continue;
    const { id, label, createdAt, mimeType, data, duration, transcription } = r;
    if (typeof id !== 'string' || typeof label !== 'string' || typeof createdAt !== 'string') continue;
    if (typeof mimeType !== 'string' || typeof data !== 'string' || typeof duration !== 'number') continue;
    const rec: FileRecording = { id, label, duration, createdAt, mimeType, data };
    if (typeof transcription === 'string') rec.transcription = transcription;
    out.push(rec);
  }
  return out;
}

export function readSongFile(text: string, rules: ReadRules): Read<ParsedSongFile> {
  if (exceedsLimit(text, SONG_FILE_LIMIT)) return { ok: false, error: SONG_ERRORS.tooLarge };
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return { ok: false, error: SONG_ERRORS.notJson };
  }
  if (!isObject(raw) || raw.format !== SONG_FORMAT) return { ok: false, error: SONG_ERRORS.wrongFormat };
  if (versionOf(raw) > SONG_FILE_VERSION) return { ok: false, error: SONG_ERRORS.newer };
  const song = readFileSong(raw.song, rules);
  if (!song) return { ok: false, error: SONG_ERRORS.missing };
  return {
    ok: true,
    value: {
      exportedAt: typeof raw.exportedAt === 'string' ? raw.exportedAt : '',
      song,
      recordings: readFileRecordings(raw.recordings),
    },
  };
}

/** The audio of a file recording, ready for the recordings database; throws on broken Base64. */
export function recordingBlob(rec: FileRecording): Blob {
  return new Blob([base64ToBytes(rec.data) as Uint8Array<ArrayBuffer>], { type: rec.mimeType });
}

// The project bundle (".sproj"): a project with its songs, pinned takes and
// recordings, compact JSON. Written whole or, when the audio would push it
// past the limit, again without any audio rather than failing.
import {
  SONG_FORMAT,
  exceedsLimit,
  fileSong,
  readFileRecordings,
  readFileSong,
  versionOf,
  type ExportOptions,
  type FileRecording,
  type FileSong,
  type Read,
  type ReadRules,
  type SongSource,
} from './songFile';
import { utf8Length } from './base64';

export const PROJECT_FORMAT = 'songloft-pro-project';
export const BUNDLE_VERSION = 1;
export const BUNDLE_LIMIT = 262_144_000;
export const NAME_MAX = 120;
export const DESCRIPTION_MAX = 2_000;
export const VERSION_LABEL_MAX = 100;
export const PINNED_LYRICS_MAX = 1_000_000;
export const PROJECT_TYPES = ['album', 'ep', 'mixtape', 'book', 'setlist', 'other'] as const;
export type ProjectType = (typeof PROJECT_TYPES)[number];

export const BUNDLE_ERRORS = {
  tooLarge: 'This project file is too large to import.',
  notJson: "This isn't a valid Songloft Zez project file.",
  singleSong: 'This is a single song, not a project. Use "Import Song" instead.',
  wrongFormat: "This isn't a Songloft Zez project file.",
  newer: 'This project was exported by a newer version of Songloft Zez. Please update to import it.',
  missingName: 'This Songloft Zez project file is missing its name.',
} as const;

export interface ProjectCover {
  kind: 'gradient';
  gradientFrom: string;
  gradientTo: string;
  angle: number;
  glyph: string;
}

export interface BundleProject {
  name: string;
  type: string;
  description: string | null;
  cover: ProjectCover | null;
  targetCount: number | null;
}

export interface BundleEntry {
  position: number;
  song: FileSong;
  recordings: FileRecording[];
  pinned?: { versionLabel: string; lyrics: string };
}

export interface Bundle {
  version: number;
  format: typeof PROJECT_FORMAT;
  exportedAt: string;
  project: BundleProject;
  entries: BundleEntry[];
  recordingsOmitted?: 'size-cap';
}

/** One member of the project being written, in membership order. */
export interface MemberSource {
  position?: number | null;
  song: SongSource;
  pinned?: { versionNumber: number; lyrics: string } | null;
  recordings?: FileRecording[];
}

/** Members in membership order: by position, else by their index in the list. */
export function orderMembers<T extends { position?: number | null }>(members: T[]): T[] {
  return members
    .map((m, i) => ({ m, at: typeof m.position === 'number' ? m.position : i, i }))
    .sort((a, b) => a.at - b.at || a.i - b.i)
    .map((x) => x.m);
}

function entriesOf(members: MemberSource[], options: ExportOptions, withRecordings: boolean): BundleEntry[] {
  return orderMembers(members).map((m, position) => {
    const entry: BundleEntry = { position, song: fileSong(m.song, options), recordings: withRecordings ? (m.recordings ?? []) : [] };
    if (m.pinned) entry.pinned = { versionLabel: `Version ${m.pinned.versionNumber}`, lyrics: m.pinned.lyrics };
    return entry;
  });
}

export interface BuiltBundle {
  text: string;
  recordingsOmitted: boolean;
}

/**
 * The bundle's text. With `withRecordings`, a bundle whose compact JSON is
 * over the limit in UTF-8 is built again without any audio and marked.
 */
export function buildBundle(
  project: BundleProject,
  members: MemberSource[],
  options: ExportOptions & { withRecordings: boolean; limit?: number },
  now = new Date(),
): BuiltBundle {
  const limit = options.limit ?? BUNDLE_LIMIT;
  const head = { version: BUNDLE_VERSION, format: PROJECT_FORMAT, exportedAt: now.toISOString(), project } as const;
  const text = JSON.stringify({ ...head, entries: entriesOf(members, options, options.withRecordings) } satisfies Bundle);
  if (!options.withRecordings || utf8Length(text) <= limit) return { text, recordingsOmitted: false };
  const lean: Bundle = { ...head, entries: entriesOf(members, options, false), recordingsOmitted: 'size-cap' };
  return { text: JSON.stringify(lean), recordingsOmitted: true };
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

const HEX = /^#[0-9a-fA-F]{6}$/;
export function readCover(raw: unknown): ProjectCover | null {
  if (!isObject(raw) || raw.kind !== 'gradient') return null;
  const { gradientFrom, gradientTo, angle, glyph } = raw;
  if (typeof gradientFrom !== 'string' || !HEX.test(gradientFrom) || typeof gradientTo !== 'string' || !HEX.test(gradientTo)) return null;
  if (typeof angle !== 'number' || !Number.isInteger(angle) || angle < 0 || angle > 360) return null;
  if (typeof glyph !== 'string' || glyph.length < 1 || glyph.length > 16) return null;
  return { kind: 'gradient', gradientFrom, gradientTo, angle, glyph };
}

// What the service accepts for a song; an entry that breaks it would make the
// whole import fail there, so it is skipped here and counted instead.
const METRONOME_JSON_MAX = 10_000;
export function serviceAcceptsSong(song: FileSong): boolean {
  if (song.title.length < 1 || song.title.length > 255 || song.title.trim() === '') return false;
  if (song.lyrics.length > 1_000_000) return false;
  if (song.key !== undefined && song.key.length > 50) return false;
  if (song.genre !== undefined && song.genre.length > 100) return false;
  if (song.metronomeSettings !== undefined && JSON.stringify(song.metronomeSettings).length > METRONOME_JSON_MAX) return false;
  return true;
}

export interface ParsedBundle {
  project: { name: string; type: ProjectType; description?: string; targetCount?: number; cover?: ProjectCover };
  entries: BundleEntry[];
  skipped: number;
  recordingsOmitted: boolean;
}

export function readBundle(text: string, rules: ReadRules): Read<ParsedBundle> {
  if (exceedsLimit(text, BUNDLE_LIMIT)) return { ok: false, error: BUNDLE_ERRORS.tooLarge };
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    return { ok: false, error: BUNDLE_ERRORS.notJson };
  }
  if (!isObject(raw) || raw.format !== PROJECT_FORMAT) {
    return { ok: false, error: isObject(raw) && raw.format === SONG_FORMAT ? BUNDLE_ERRORS.singleSong : BUNDLE_ERRORS.wrongFormat };
  }
  if (versionOf(raw) > BUNDLE_VERSION) return { ok: false, error: BUNDLE_ERRORS.newer };
  const p = isObject(raw.project) ? raw.project : {};
  const name = typeof p.name === 'string' ? p.name.trim().slice(0, NAME_MAX) : '';
  if (name === '') return { ok: false, error: BUNDLE_ERRORS.missingName };
  const project: ParsedBundle['project'] = {
    name,
    type: (PROJECT_TYPES as readonly unknown[]).includes(p.type) ? (p.type as ProjectType) : 'other',
  };
  if (typeof p.description === 'string') project.description = p.description.slice(0, DESCRIPTION_MAX);
  if (typeof p.targetCount === 'number' && Number.isInteger(p.targetCount) && p.targetCount >= 1 && p.targetCount <= 500) {
    project.targetCount = p.targetCount;
  }
  const cover = readCover(p.cover);
  if (cover) project.cover = cover;

  const list = Array.isArray(raw.entries) ? raw.entries : [];
  const kept: (BundleEntry & { index: number })[] = [];
  let skipped = 0;
  list.forEach((e: unknown, index: number) => {
    const song = isObject(e) ? readFileSong(e.song, rules) : null;
    if (!isObject(e) || !song || !serviceAcceptsSong(song)) {
      skipped++;
      return;
    }
    const entry: BundleEntry & { index: number } = {
      index,
      position: typeof e.position === 'number' && Number.isFinite(e.position) ? e.position : index,
      song,
      recordings: readFileRecordings(e.recordings),
    };
    const pin = e.pinned;
    if (isObject(pin) && typeof pin.versionLabel === 'string' && typeof pin.lyrics === 'string') {
      const label = pin.versionLabel.trim().slice(0, VERSION_LABEL_MAX);
      if (label !== '' && pin.lyrics.length <= PINNED_LYRICS_MAX) entry.pinned = { versionLabel: label, lyrics: pin.lyrics };
    }
    kept.push(entry);
  });
  const entries = kept
    .sort((a, b) => a.position - b.position || a.index - b.index)
    .map(({ index: _i, ...e }, position) => {
      void _i;
      return { ...e, position };
    });
  return { ok: true, value: { project, entries, skipped, recordingsOmitted: raw.recordingsOmitted === 'size-cap' } };
}

// The project flows: writing a project as a bundle or a manuscript, and
// sending a read bundle to the service as a new project, then restoring its
// recordings to the songs the service made.
import type { SongContent } from '../account/localDb';
import { addRecording, listRecordings, recordingId } from '../account/recordings';
import { saveFile } from '../platform/files';
import { buildBundle, type BundleProject, type MemberSource, type ParsedBundle } from './bundle';
import { renderManuscript } from './manuscript';
import { fileRecording, recordingBlob } from './songFile';
import type { ImportProgress } from './SongImportDialog';

export const PROJECT_FILTER = { name: 'Songloft Zez Project', extensions: ['sproj'] };
export const MANUSCRIPT_FILTER = { name: 'Markdown', extensions: ['md'] };
export const PROJECT_IMPORT_FAILED = 'Could not import this project.';
export const RECORDINGS_OMITTED = 'Recordings were omitted — the bundle exceeded the size limit. A lyrics-only file was exported.';

export interface ExportedProject extends BundleProject {
  id: string;
}

export interface ExportedMember {
  songId: string;
  title: string;
  lyrics: string;
  position: number;
  pinnedVersion: { versionNumber: number; lyrics: string } | null;
}

export type LocalSong = SongContent;

export interface ProjectExportDeps {
  includeMetadata: boolean;
  includeVoiceNotes: boolean;
  /** This device's copy of a song (local first: it may be newer than the service's). */
  localSong: (id: string) => LocalSong | undefined;
  typeLabel: (type: string) => string;
  count: (lyrics: string) => { words: number; lines: number };
  save?: typeof saveFile;
  recordings?: typeof listRecordings;
  limit?: number;
}

export type ExportFormat = 'bundle' | 'manuscript';

function membersOf(members: ExportedMember[], d: ProjectExportDeps): MemberSource[] {
  return members.map((m) => {
    const local = d.localSong(m.songId);
    const song = local ?? { title: m.title, lyrics: m.lyrics };
    return { position: m.position, song, pinned: m.pinnedVersion };
  });
}

/** Whether it was saved, and whether the audio had to be left out to stay within the limit. */
export async function exportProject(
  format: ExportFormat,
  project: ExportedProject,
  members: ExportedMember[],
  withRecordings: boolean,
  d: ProjectExportDeps,
): Promise<{ saved: boolean; recordingsOmitted: boolean }> {
  const save = d.save ?? saveFile;
  const sources = membersOf(members, d);
  if (format === 'manuscript') {
    const md = renderManuscript(project, sources, { includeMetadata: d.includeMetadata, typeLabel: d.typeLabel(project.type), count: d.count });
    return { saved: await save(md, `${project.name}.md`, MANUSCRIPT_FILTER, 'text/markdown'), recordingsOmitted: false };
  }
  const audio = withRecordings && d.includeVoiceNotes;
  if (audio) {
    const list = d.recordings ?? listRecordings;
    for (const [i, m] of members.entries()) sources[i]!.recordings = await Promise.all((await list(m.songId)).map(fileRecording));
  }
  // Only the bundle's own fields: the caller's record may carry view state (counts, times, members).
  const head: BundleProject = { name: project.name, type: project.type, description: project.description, cover: project.cover, targetCount: project.targetCount };
  const built = buildBundle(head, sources, { includeMetadata: d.includeMetadata, withRecordings: audio, limit: d.limit });
  const saved = await save(built.text, `${project.name}.sproj`, PROJECT_FILTER, 'application/json');
  return { saved, recordingsOmitted: saved && built.recordingsOmitted };
}

export interface BundleInput {
  project: { name: string; type: string; description?: string; targetCount?: number; cover?: unknown };
  entries: { position: number; song: Omit<LocalSong, never>; pinned?: { versionLabel: string; lyrics: string } }[];
}

export interface ProjectImportDeps {
  importBundle: (input: BundleInput) => Promise<{ projectId: string; songs: { position: number; createdSongId: string }[] }>;
  progress: (p: ImportProgress | null) => void;
  addRecording?: typeof addRecording;
}

export type ProjectImportOutcome = { kind: 'imported'; projectId: string; message: string | null } | { kind: 'failed'; message: string };

/** What the service is sent: the bundle without its audio, which stays on this device. */
export function bundleInput(bundle: ParsedBundle): BundleInput {
  return {
    project: bundle.project,
    entries: bundle.entries.map((e) => (e.pinned ? { position: e.position, song: e.song, pinned: e.pinned } : { position: e.position, song: e.song })),
  };
}

export async function importProjectBundle(bundle: ParsedBundle, withRecordings: boolean, d: ProjectImportDeps): Promise<ProjectImportOutcome> {
  const add = d.addRecording ?? addRecording;
  d.progress({ noun: 'project', current: 0, total: 0, creating: true });
  try {
    let answer: Awaited<ReturnType<ProjectImportDeps['importBundle']>>;
    try {
      answer = await d.importBundle(bundleInput(bundle));
    } catch (e) {
      console.error('[Import] project import failed', e);
      return { kind: 'failed', message: PROJECT_IMPORT_FAILED };
    }
    const created = new Map(answer.songs.map((s) => [s.position, s.createdSongId]));
    const jobs = withRecordings ? bundle.entries.flatMap((e) => e.recordings.map((r) => ({ songId: created.get(e.position), r }))) : [];
    let failed = 0;
    for (const [i, { songId, r }] of jobs.entries()) {
      d.progress({ noun: 'project', current: i + 1, total: jobs.length, creating: false });
      try {
        if (!songId) throw new Error('the service made no song for this entry');
        const record = { id: recordingId(true), songId, label: r.label, blob: recordingBlob(r), duration: r.duration, createdAt: r.createdAt };
        await add(r.transcription === undefined ? record : { ...record, transcription: r.transcription });
      } catch (e) {
        failed++;
        console.error('Failed to restore a recording during project import', e);
      }
    }
    const message = failed === 0 ? null : `Project imported, but ${failed} of ${jobs.length} ${failed > 1 ? 'recordings' : 'recording'} could not be restored.`;
    return { kind: 'imported', projectId: answer.projectId, message };
  } finally {
    d.progress(null);
  }
}

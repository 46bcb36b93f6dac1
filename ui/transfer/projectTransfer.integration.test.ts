// @vitest-environment node
// Against the real service on loopback: a project with a pinned take and
// recordings leaves as a bundle and comes back through project.importBundle
// as a new project, in order, with its pin and its audio byte for byte.
import 'fake-indexeddb/auto';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { addRecording, listRecordings } from '../account/recordings';
import { createServiceClient, type ServiceClient } from '../account/serviceClient';
import { deviceClient, startService, type RunningService } from '../account/testing/serviceProcess';
import { readBundle } from './bundle';
import { exportProject, importProjectBundle, RECORDINGS_OMITTED, type ExportedMember, type ProjectExportDeps } from './projectTransfer';

let svc: RunningService;
let api: ServiceClient;

beforeAll(async () => {
  svc = await startService();
  const email = `bundle_${Date.now()}@example.test`;
  const password = 'a good long password';
  await svc.register(email, password);
  const { token } = await createServiceClient({ url: `${svc.url}/api/trpc` }).auth.login.mutate({ email, password });
  api = deviceClient(svc.url, token);
}, 60_000);

afterAll(async () => {
  await svc?.close();
});

const rules = { isMetronomeSettings: (v: unknown) => typeof (v as { bpm?: unknown }).bpm === 'number' };
const count = (l: string) => ({ words: l.split(/\s+/).filter(Boolean).length, lines: l.split('\n').filter(Boolean).length });

async function seedProject() {
  const ids = [`song_${crypto.randomUUID()}`, `song_${crypto.randomUUID()}`];
  await api.song.create.mutate({ id: ids[0]!, title: 'Ignition', lyrics: 'turn the key', bpm: 120 });
  await api.song.create.mutate({ id: ids[1]!, title: 'Night Drive', lyrics: 'first take' });
  await api.song.update.mutate({ id: ids[1]!, data: { lyrics: 'second take, pinned' }, versionPreferences: { minCharDiffForVersion: 0, minSecondsBetweenVersions: 0, maxVersionsPerSong: 0 } });
  const versions = (await api.song.listVersions.query({ songId: ids[1]!, limit: 5 })).items;
  const p = (await api.project.create.mutate({ name: `Road ${Date.now()}`, type: 'album', description: 'Songs for the road', targetCount: 10 })) as { id: string };
  await api.project.setSongs.mutate({ projectId: p.id, songIds: [ids[1]!, ids[0]!] } as never);
  await api.project.setPinnedVersion.mutate({ projectId: p.id, songId: ids[1]!, versionId: versions[0]!.id });
  return { p, ids };
}

async function members(projectId: string): Promise<{ name: string; type: string; description: string | null; members: ExportedMember[] }> {
  const r = (await api.project.getById.query({ id: projectId })) as unknown as {
    name: string;
    type: string;
    description: string | null;
    songs: { song: { id: string; title: string; lyrics: string }; membership: { position: number; pinnedVersion?: { versionNumber: number; lyrics: string } } }[];
  };
  return {
    name: r.name,
    type: r.type,
    description: r.description,
    members: r.songs.map(({ song, membership }) => ({
      songId: song.id,
      title: song.title,
      lyrics: song.lyrics,
      position: membership.position,
      pinnedVersion: membership.pinnedVersion ? { versionNumber: membership.pinnedVersion.versionNumber, lyrics: membership.pinnedVersion.lyrics } : null,
    })),
  };
}

describe('project bundle against the service', () => {
  it('exports a project with a pinned take and recordings and imports it as a new project', async () => {
    const { p, ids } = await seedProject();
    const audio = Uint8Array.from({ length: 30_000 }, (_, i) => (i * 13) & 0xff);
    await addRecording({ id: 'rec_x', songId: ids[0]!, label: 'Riff', blob: new Blob([audio], { type: 'audio/wav' }), duration: 2, createdAt: '2026-01-02T03:04:05.000Z' });
    const before = await members(p.id);
    let written = '';
    const deps: ProjectExportDeps = {
      includeMetadata: true,
      includeVoiceNotes: true,
      localSong: () => undefined,
      typeLabel: () => 'Album',
      count,
      save: async (data, name, filter) => {
        written = data;
        expect(name).toBe(`${before.name}.sproj`);
        expect(filter).toEqual({ name: 'Songloft Zez Project', extensions: ['sproj'] });
        return true;
      },
    };
    // As the project view holds it, with fields of its own that have no place in a bundle.
    const project = { id: p.id, name: before.name, type: before.type, description: before.description, cover: null, targetCount: 10, songCount: 2, updatedAt: 'x' };
    expect(await exportProject('bundle', project, before.members, true, deps)).toEqual({ saved: true, recordingsOmitted: false });

    expect(Object.keys(JSON.parse(written).project)).toEqual(['name', 'type', 'description', 'cover', 'targetCount']);
    const read = readBundle(written, rules);
    if (!read.ok) throw new Error(read.error);
    const outcome = await importProjectBundle(read.value, true, { importBundle: (input) => api.project.importBundle.mutate(input as never), progress: vi.fn() });
    if (outcome.kind !== 'imported') throw new Error(outcome.message);
    expect(outcome.message).toBeNull();

    const after = await members(outcome.projectId);
    expect(after.name).toBe(`${before.name} (2)`);
    expect(after.members.map((m) => [m.title, m.lyrics, m.pinnedVersion?.lyrics ?? null])).toEqual([
      ['Night Drive', 'second take, pinned', 'second take, pinned'],
      ['Ignition', 'turn the key', null],
    ]);
    const restored = await listRecordings(after.members[1]!.songId);
    expect(restored.map((r) => [r.label, r.duration, r.createdAt])).toEqual([['Riff', 2, '2026-01-02T03:04:05.000Z']]);
    expect(new Uint8Array(await restored[0]!.blob.arrayBuffer())).toEqual(audio);

    // Over the limit: written again without audio, and the writer is told.
    const capped = await exportProject('bundle', project, before.members, true, { ...deps, limit: written.length - 1 });
    expect(capped).toEqual({ saved: true, recordingsOmitted: true });
    expect(JSON.parse(written).recordingsOmitted).toBe('size-cap');
    expect(RECORDINGS_OMITTED).toContain('A lyrics-only file was exported.');
  }, 60_000);

  it('counts the recordings it could not restore, and reports a refused import as a failure', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const bundle = {
      project: { name: `Broken ${Date.now()}`, type: 'ep' as const },
      entries: [
        {
          position: 0,
          song: { title: 'One', lyrics: 'x' },
          recordings: [
            { id: 'a', label: 'bad', duration: 1, createdAt: 'c', mimeType: 'audio/wav', data: '***' },
            { id: 'b', label: 'good', duration: 1, createdAt: 'c', mimeType: 'audio/wav', data: 'AAEC' },
          ],
        },
      ],
      skipped: 0,
      recordingsOmitted: false,
    };
    const outcome = await importProjectBundle(bundle, true, { importBundle: (input) => api.project.importBundle.mutate(input as never), progress: vi.fn() });
    expect(outcome).toMatchObject({ kind: 'imported', message: 'Project imported, but 1 of 2 recording could not be restored.' });
    const refused = await importProjectBundle({ ...bundle, entries: [{ ...bundle.entries[0]!, song: { title: 'x', lyrics: 'y'.repeat(1_000_001) } }] }, false, {
      importBundle: (input) => api.project.importBundle.mutate(input as never),
      progress: vi.fn(),
    });
    expect(refused).toEqual({ kind: 'failed', message: 'Could not import this project.' });
  }, 60_000);
});

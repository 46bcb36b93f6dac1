import { describe, expect, it } from 'vitest';
import { BUNDLE_ERRORS, buildBundle, readBundle, type BundleProject, type MemberSource } from './bundle';
import { fileRecording, recordingBlob, type ReadRules } from './songFile';

const rules: ReadRules = { isMetronomeSettings: (v) => typeof (v as { bpm?: unknown }).bpm === 'number' };
const project: BundleProject = {
  name: 'Night Drive',
  type: 'album',
  description: 'Ten songs for the road',
  cover: { kind: 'gradient', gradientFrom: '#112233', gradientTo: '#445566', angle: 135, glyph: '🎸' },
  targetCount: 10,
};

async function members(): Promise<MemberSource[]> {
  const rec = await fileRecording({ id: 'rec_9', label: 'Take', blob: new Blob([new Uint8Array([0, 255, 1, 254, 7])], { type: 'audio/ogg' }), duration: 2, createdAt: '2026-01-01T00:00:00.000Z' });
  return [
    { position: 4, song: { title: 'Second', lyrics: 'two', bpm: 120, key: 'A', genre: 'Rock', metronomeSettings: { bpm: 120 } }, pinned: { versionNumber: 3, lyrics: 'two, as pinned' }, recordings: [rec] },
    { position: 1, song: { title: 'First', lyrics: 'one' } },
  ];
}

const text = (o: unknown) => JSON.stringify(o);
const bundleOf = (entries: unknown[], project: unknown = { name: 'P', type: 'ep' }, extra: object = {}) =>
  text({ version: 1, format: 'songloft-pro-project', exportedAt: 'x', project, entries, ...extra });

describe('project bundle', () => {
  it('round-trips a project with a pinned take and its recordings, in membership order', async () => {
    const built = buildBundle(project, await members(), { includeMetadata: true, withRecordings: true });
    expect(built.recordingsOmitted).toBe(false);
    expect(built.text).not.toContain('\n');
    const read = readBundle(built.text, rules);
    if (!read.ok) throw new Error(read.error);
    expect(read.value.skipped).toBe(0);
    expect(read.value.project).toEqual({ name: 'Night Drive', type: 'album', description: 'Ten songs for the road', targetCount: 10, cover: project.cover });
    expect(read.value.entries.map((e) => [e.position, e.song.title, e.pinned])).toEqual([
      [0, 'First', undefined],
      [1, 'Second', { versionLabel: 'Version 3', lyrics: 'two, as pinned' }],
    ]);
    expect(read.value.entries[1]!.song).toEqual({ title: 'Second', lyrics: 'two', bpm: 120, key: 'A', genre: 'Rock', metronomeSettings: { bpm: 120 } });
    const audio = new Uint8Array(await recordingBlob(read.value.entries[1]!.recordings[0]!).arrayBuffer());
    expect([...audio]).toEqual([0, 255, 1, 254, 7]);
  });

  it('drops every recording and says so when the bundle would exceed the limit', async () => {
    const list = await members();
    const full = buildBundle(project, list, { includeMetadata: false, withRecordings: true });
    const capped = buildBundle(project, list, { includeMetadata: false, withRecordings: true, limit: full.text.length - 1 });
    expect(capped.recordingsOmitted).toBe(true);
    const parsed = JSON.parse(capped.text);
    expect(parsed.recordingsOmitted).toBe('size-cap');
    expect(parsed.entries.map((e: { recordings: unknown[] }) => e.recordings)).toEqual([[], []]);
    expect(parsed.entries[1].song.bpm).toBeUndefined();
  });

  it('imports positions 5, 2 and 9 as 0, 1, 2 in the order 2, 5, 9', () => {
    const entries = [5, 2, 9].map((position) => ({ position, song: { title: `at ${position}`, lyrics: '' } }));
    const read = readBundle(bundleOf(entries), rules);
    expect(read.ok && read.value.entries.map((e) => [e.position, e.song.title])).toEqual([
      [0, 'at 2'],
      [1, 'at 5'],
      [2, 'at 9'],
    ]);
  });

  it('skips and counts entries the service would refuse; cuts and repairs project fields', () => {
    const read = readBundle(
      bundleOf(
        [
          { song: { title: '   ', lyrics: '' } },
          { song: { title: 'ok', lyrics: 'x'.repeat(10) }, pinned: { versionLabel: '  ' + 'v'.repeat(150), lyrics: 'p' } },
          { song: { title: 'long key', lyrics: '', key: 'k'.repeat(51) } },
          'junk',
          { song: { title: 'pin too long', lyrics: '' }, pinned: { versionLabel: 'Version 1', lyrics: 'x'.repeat(1_000_001) } },
        ],
        { name: `  ${'N'.repeat(130)}  `, type: 'opera', description: 'd'.repeat(2_500), targetCount: 501, cover: { kind: 'gradient', gradientFrom: 'red' } },
      ),
      rules,
    );
    if (!read.ok) throw new Error(read.error);
    expect(read.value.skipped).toBe(3);
    expect(read.value.project).toEqual({ name: 'N'.repeat(120), type: 'other', description: 'd'.repeat(2_000) });
    expect(read.value.entries.map((e) => [e.song.title, e.pinned?.versionLabel])).toEqual([
      ['ok', 'v'.repeat(100)],
      ['pin too long', undefined],
    ]);
  });

  it.each([
    ['a song file', text({ version: 1, format: 'songloft-pro-song', song: { title: 'a', lyrics: '' } }), BUNDLE_ERRORS.singleSong],
    ['another format', text({ format: 'zip' }), BUNDLE_ERRORS.wrongFormat],
    ['broken JSON', '{"format":', BUNDLE_ERRORS.notJson],
    ['version 2', bundleOf([], { name: 'P' }, { version: 2 }), BUNDLE_ERRORS.newer],
    ['a blank name', bundleOf([], { name: '  ' }), BUNDLE_ERRORS.missingName],
  ])('refuses %s', (_name, input, error) => {
    expect(readBundle(input, rules)).toEqual({ ok: false, error });
  });

  it('refuses a bundle over 250 MiB', () => {
    const big = bundleOf([{ song: { title: 'a', lyrics: '€'.repeat(262_144_000 / 3 + 1) } }]);
    expect(readBundle(big, rules)).toEqual({ ok: false, error: BUNDLE_ERRORS.tooLarge });
  });
});

// @vitest-environment node
// Node's own Blob survives the database's structured clone, as a browser's does; jsdom's does not.
import 'fake-indexeddb/auto';
import { describe, expect, it, vi } from 'vitest';
import { addRecording, listRecordings } from '../account/recordings';
import { mergeImportedText } from './merge';
import { importChoice } from './SongImportDialog';
import { exportSong, importSong, readChosenSongFile, READ_FAILED, SONG_IMPORT_FAILED, type SongImportDeps } from './songTransfer';
import type { ReadRules } from './songFile';

const rules: ReadRules = { isMetronomeSettings: (v) => typeof (v as { bpm?: unknown }).bpm === 'number' };
const bytes = (n: number, seed: number) => Uint8Array.from({ length: n }, (_, i) => (i * seed + 3) & 0xff);

/** A library of songs in memory, standing in for the account database and the service. */
function library(over: Partial<SongImportDeps> = {}) {
  const songs = new Map<string, Record<string, unknown>>();
  let n = 0;
  const opened: string[] = [];
  const deps: SongImportDeps = {
    createSong: async (input) => {
      const id = `song-${++n}`;
      songs.set(id, { ...input });
      return { id };
    },
    openSong: (id) => opened.push(id),
    songExists: async (id) => songs.has(id),
    songCreated: vi.fn(),
    progress: vi.fn(),
    ...over,
  };
  return { songs, opened, deps };
}

async function exported(songId: string, song: Record<string, unknown>) {
  let written = '';
  const saved = await exportSong(
    { id: songId, title: 'Harbour Lights', lyrics: 'Salt on the window\n', bpm: 92, key: 'D minor', genre: 'Folk', metronomeSettings: { bpm: 92, swingPercent: 20 }, ...song },
    {
      includeMetadata: true,
      includeVoiceNotes: true,
      fileName: (s) => s.title.replace(/\s+/g, '_'),
      save: async (data, name, filter) => {
        written = data;
        expect([name, filter]).toEqual(['Harbour_Lights.spro', { name: 'Songloft Zez Song', extensions: ['spro'] }]);
        return true;
      },
    },
  );
  expect(saved).toBe(true);
  return written;
}

describe('song export and import', () => {
  it('brings a song with two recordings and metronome settings back field by field, audio byte for byte', async () => {
    const source = 'source-song';
    const audio = [bytes(48_000, 7), bytes(5, 11)];
    await addRecording({ id: 'rec_a', songId: source, label: 'Verse take', blob: new Blob([audio[0]!], { type: 'audio/wav' }), duration: 3, createdAt: '2026-02-01T09:00:00.000Z', transcription: 'salt' });
    await addRecording({ id: 'rec_b', songId: source, label: 'Hum', blob: new Blob([audio[1]!], { type: 'audio/webm' }), duration: 0.2, createdAt: '2026-02-01T09:05:00.000Z' });
    const text = await exported(source, {});

    const read = await readChosenSongFile(new Blob([text]), rules);
    if (!read.ok) throw new Error(read.error);
    const lib = library();
    const choice = importChoice({ title: read.value.song.title, bpm: String(read.value.song.bpm), key: read.value.song.key!, genre: read.value.song.genre!, withRecordings: true });
    const outcome = await importSong(read.value, choice, 'project-1', lib.deps);
    expect(outcome).toEqual({ kind: 'imported', songId: 'song-1', message: 'Imported "Harbour Lights" with 2 recordings' });
    expect(lib.songs.get('song-1')).toEqual({ title: 'Harbour Lights', lyrics: 'Salt on the window\n', bpm: 92, key: 'D minor', genre: 'Folk', metronomeSettings: { bpm: 92, swingPercent: 20 }, projectId: 'project-1' });
    expect(lib.opened).toEqual(['song-1']);
    expect(lib.deps.songCreated).toHaveBeenCalledExactlyOnceWith('song-1');

    const back = (await listRecordings('song-1')).sort((a, b) => a.createdAt.localeCompare(b.createdAt));
    expect(back.map((r) => [r.label, r.duration, r.createdAt, r.transcription, r.blob.type])).toEqual([
      ['Verse take', 3, '2026-02-01T09:00:00.000Z', 'salt', 'audio/wav'],
      ['Hum', 0.2, '2026-02-01T09:05:00.000Z', undefined, 'audio/webm'],
    ]);
    for (const [i, r] of back.entries()) expect(new Uint8Array(await r.blob.arrayBuffer())).toEqual(audio[i]);
    expect(back.every((r) => /^rec_\d+_\d+$/.test(r.id))).toBe(true);
  });

  it('skips a recording that cannot be restored and counts only the rest', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const lib = library();
    const file = {
      exportedAt: '',
      song: { title: 'T', lyrics: 'L' },
      recordings: [
        { id: 'x', label: 'broken', duration: 1, createdAt: 'c', mimeType: 'audio/wav', data: '%%%not base64' },
        { id: 'y', label: 'fine', duration: 1, createdAt: 'c', mimeType: 'audio/wav', data: 'AAEC' },
      ],
    };
    const outcome = await importSong(file, { title: 'T', withRecordings: true }, undefined, lib.deps);
    expect(outcome).toMatchObject({ message: 'Imported "T" with 1 recording' });
    expect(errors).toHaveBeenCalledWith('Failed to restore a recording during import', expect.anything());
    errors.mockRestore();
  });

  it('reports a refused creation and leaves nothing behind; a song gone by the end takes its recordings with it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const refused = library({ createSong: () => Promise.reject(new Error('CONFLICT')) });
    const file = { exportedAt: '', song: { title: 'T', lyrics: 'L' }, recordings: [{ id: 'y', label: 'r', duration: 1, createdAt: 'c', mimeType: 'audio/wav', data: 'AAEC' }] };
    expect(await importSong(file, { title: 'T', withRecordings: true }, undefined, refused.deps)).toEqual({ kind: 'failed', message: SONG_IMPORT_FAILED });
    expect(refused.opened).toEqual([]);
    expect(refused.deps.progress).toHaveBeenLastCalledWith(null);

    // The service refused the song after it was created here: the sync engine removed it meanwhile.
    const vanishing = library();
    vanishing.deps.songExists = async () => false;
    expect(await importSong(file, { title: 'T', withRecordings: true }, undefined, vanishing.deps)).toEqual({ kind: 'vanished' });
    expect(await listRecordings('song-1')).toEqual([]);
    expect(vanishing.deps.songCreated).not.toHaveBeenCalled();
  });

  it('reads a file that cannot be read as the read failure', async () => {
    const unreadable = { text: () => Promise.reject(new Error('gone')) } as unknown as Blob;
    expect(await readChosenSongFile(unreadable, rules)).toEqual({ ok: false, error: READ_FAILED });
  });

  it.each([
    [{ title: '  ', bpm: '300', key: ' ', genre: ' Pop ' }, { title: 'Imported Song', bpm: 300, genre: 'Pop' }],
    [{ title: ' A ', bpm: '301', key: 'C', genre: '' }, { title: 'A', key: 'C' }],
    [{ title: 'B', bpm: 'abc', key: '', genre: '' }, { title: 'B' }],
  ])('turns the options %j into %j', (fields, expected) => {
    expect(importChoice({ ...fields, withRecordings: false })).toEqual({ ...expected, withRecordings: false });
  });

  it.each([
    ['', 'new', 'append', 'new'],
    ['old', 'new', 'append', 'old\n\nnew'],
    ['old\n', 'new', 'append', 'old\n\nnew'],
    ['old', 'new', 'replace', 'new'],
  ] as const)('merges %j with %j (%s)', (lyrics, text, mode, expected) => {
    expect(mergeImportedText(lyrics, text, mode)).toBe(expected);
  });
});

import { describe, expect, it } from 'vitest';
import {
  SONG_ERRORS,
  SONG_FILE_LIMIT,
  buildSongFile,
  fileRecording,
  readSongFile,
  recordingBlob,
  serializeSongFile,
  type ReadRules,
  type StoredRecording,
} from './songFile';

// Stands in for the metronome's rules: only settings with a numeric tempo pass.
const rules: ReadRules = { isMetronomeSettings: (v) => typeof (v as { bpm?: unknown }).bpm === 'number' };
const metronome = { bpm: 92, timeSignatureBeats: 6, timeSignatureUnit: 8, swingPercent: 20 };

function audio(seed: number, length: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = (i * 31 + seed * 7) & 0xff;
  return bytes;
}

const song = { title: 'Harbour Lights', lyrics: '[Verse 1]\nSalt on the window — ünïcødé 🎵\n', bpm: 92, key: 'D minor', genre: 'Folk', metronomeSettings: metronome };

describe('song file', () => {
  it('round-trips a song with two recordings and metronome settings, audio byte for byte', async () => {
    const stored: StoredRecording[] = [
      { id: 'rec_1', label: 'Chorus idea', blob: new Blob([audio(1, 70_001)], { type: 'audio/wav' }), duration: 4.25, createdAt: '2026-03-01T10:00:00.000Z', transcription: 'salt on the window' },
      { id: 'rec_2', label: 'Hum', blob: new Blob([audio(2, 3)]), duration: 0.5, createdAt: '2026-03-02T11:00:00.000Z' },
    ];
    const recordings = await Promise.all(stored.map(fileRecording));
    const file = buildSongFile(song, recordings, { includeMetadata: true }, new Date('2026-04-05T06:07:08.000Z'));
    const text = serializeSongFile(file);
    expect(text.split('\n')[1]).toBe('  "version": 1,');

    const read = readSongFile(text, rules);
    if (!read.ok) throw new Error(read.error);
    expect(read.value.exportedAt).toBe('2026-04-05T06:07:08.000Z');
    expect(read.value.song).toEqual(song);
    expect(read.value.recordings.map(({ data: _d, ...r }) => r)).toEqual([
      { id: 'rec_1', label: 'Chorus idea', duration: 4.25, createdAt: '2026-03-01T10:00:00.000Z', mimeType: 'audio/wav', transcription: 'salt on the window' },
      { id: 'rec_2', label: 'Hum', duration: 0.5, createdAt: '2026-03-02T11:00:00.000Z', mimeType: 'audio/webm' },
    ]);
    for (const [i, rec] of read.value.recordings.entries()) {
      const back = new Uint8Array(await recordingBlob(rec).arrayBuffer());
      expect(back).toEqual(new Uint8Array(await stored[i]!.blob.arrayBuffer()));
    }
  });

  it('writes metadata only when the setting is on and the song has it', () => {
    expect(Object.keys(buildSongFile(song, [], { includeMetadata: false }).song)).toEqual(['title', 'lyrics', 'metronomeSettings']);
    const noTempo = buildSongFile({ title: 'a', lyrics: 'b', key: 'C' }, [], { includeMetadata: true }).song;
    expect(noTempo).toEqual({ title: 'a', lyrics: 'b', key: 'C' });
  });

  const valid = (patch: Record<string, unknown> = {}, songPatch: Record<string, unknown> = {}) =>
    JSON.stringify({ version: 1, format: 'songloft-pro-song', exportedAt: 'x', song: { title: 'T', lyrics: 'L', ...songPatch }, recordings: [], ...patch });

  it.each([
    ['truncated JSON', valid().slice(0, 40), SONG_ERRORS.notJson],
    ['an array', '[]', SONG_ERRORS.wrongFormat],
    ['a project bundle', valid({ format: 'songloft-pro-project' }), SONG_ERRORS.wrongFormat],
    ['version 2', valid({ version: 2 }), SONG_ERRORS.newer],
    ['no lyrics', valid({}, { lyrics: 5 }), SONG_ERRORS.missing],
    ['no song', valid({ song: null }), SONG_ERRORS.missing],
  ])('refuses %s', (_name, text, error) => {
    expect(readSongFile(text, rules)).toEqual({ ok: false, error });
  });

  it('reads version "2" (not a number) as 0 and keeps going', () => {
    expect(readSongFile(valid({ version: '2' }), rules).ok).toBe(true);
  });

  it('refuses a file over the limit by characters and by UTF-8 bytes', () => {
    const byChars = valid({}, { lyrics: 'a'.repeat(SONG_FILE_LIMIT) });
    expect(readSongFile(byChars, rules)).toEqual({ ok: false, error: SONG_ERRORS.tooLarge });
    // Under the limit in characters, over it in bytes (three bytes each).
    const byBytes = valid({}, { lyrics: '€'.repeat(SONG_FILE_LIMIT / 3 + 10) });
    expect(byBytes.length).toBeLessThan(SONG_FILE_LIMIT);
    expect(readSongFile(byBytes, rules)).toEqual({ ok: false, error: SONG_ERRORS.tooLarge });
  });

  it('drops bad optional fields and keeps the rest', () => {
    const text = valid(
      {
        exportedAt: 7,
        recordings: [
          { id: 'a', label: 'ok', createdAt: 'c', mimeType: 'audio/wav', data: 'AAAA', duration: 1, transcription: 3 },
          { id: 'b', label: 'no duration', createdAt: 'c', mimeType: 'audio/wav', data: 'AAAA' },
          'junk',
        ],
      },
      { bpm: 500, key: 4, genre: 'Pop', metronomeSettings: { bpm: 'fast' } },
    );
    const read = readSongFile(text, rules);
    if (!read.ok) throw new Error(read.error);
    expect(read.value.exportedAt).toBe('');
    expect(read.value.song).toEqual({ title: 'T', lyrics: 'L', genre: 'Pop' });
    expect(read.value.recordings).toEqual([{ id: 'a', label: 'ok', createdAt: 'c', mimeType: 'audio/wav', data: 'AAAA', duration: 1 }]);
    const notArray = readSongFile(valid({ recordings: { id: 'a' } }), rules);
    expect(notArray.ok && notArray.value.recordings).toEqual([]);
  });

  it.each([
    [39, undefined],
    [40, 40],
    [300, 300],
    [300.5, undefined],
  ])('keeps a tempo of %s only from 40 to 300', (bpm, kept) => {
    const read = readSongFile(valid({}, { bpm }), rules);
    expect(read.ok && read.value.song.bpm).toBe(kept);
  });
});

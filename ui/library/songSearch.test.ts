import { describe, expect, it } from 'vitest';
import { searchSongs, sortSongs } from './songSearch';

const song = (title: string, lyrics: string, createdAt: string, updatedAt: string) => ({ title, lyrics, createdAt, updatedAt });
const songs = [
  song('Café Lights', 'neon on the water', '2026-01-03T00:00:00Z', '2026-02-01T00:00:00Z'),
  song('song 10', 'ten', '2026-01-01T00:00:00Z', '2026-03-01T00:00:00Z'),
  song('Song 9', 'Harbour lights at nine', '2026-01-02T00:00:00Z', '2026-01-05T00:00:00Z'),
];
const titles = (list: { title: string }[]) => list.map((s) => s.title);

describe('searching songs', () => {
  it.each([
    ['an empty or blank query keeps every song', '  ', ['Café Lights', 'song 10', 'Song 9']],
    ['case and accents do not matter', 'CAFE', ['Café Lights']],
    ['lyrics are searched too', 'lights', ['Café Lights', 'Song 9']],
    ['every word must appear, in title or lyrics', 'song harbour', ['Song 9']],
    ['nothing matches', 'ferry', []],
  ])('%s', (_name, query, expected) => {
    expect(titles(searchSongs(songs, query))).toEqual(expected);
  });
});

describe('sorting songs', () => {
  it.each([
    ['last edited first', 'updated', ['song 10', 'Café Lights', 'Song 9']],
    ['titles A to Z, numbers in number order, case ignored', 'title', ['Café Lights', 'Song 9', 'song 10']],
    ['newest created first', 'created', ['Café Lights', 'Song 9', 'song 10']],
  ] as const)('%s', (_name, sort, expected) => {
    expect(titles(sortSongs(songs, sort))).toEqual(expected);
  });
});

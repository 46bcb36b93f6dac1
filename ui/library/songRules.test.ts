import { describe, expect, it } from 'vitest';
import { formatSongFileName, isBlankTitle, newSongId, templateText, trashAgeText } from './songRules';

describe('title rule and ids', () => {
  it('treats white space alone as a blank title', () => {
    expect([' ', '\t\n', '', 'a '].map(isBlankTitle)).toEqual([true, true, true, false]);
  });

  it('makes client ids with the song prefix and a fresh uuid', () => {
    const a = newSongId();
    expect(a).toMatch(/^song_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(newSongId()).not.toBe(a);
  });
});

describe('export file name', () => {
  const day = new Date(2026, 2, 7, 23, 30);
  it.each([
    ['{title} - {bpm}', { title: 'My: Song' }, 'My_Song'],
    ['', { title: 'Hello' }, 'Hello'],
    ['{title}', { title: '' }, 'song'],
    ['{date}_{title}', { title: 'a/b' }, '2026-03-07_ab'],
    ['{title} {key} {genre} {bpm}', { title: 'x', key: 'C#m', genre: 'Folk  Rock', bpm: 92 }, 'x_C#m_Folk_Rock_92'],
    ['{key}', { title: 'x' }, 'song'],
    ['.._{title}__-.', { title: 'a   __  b' }, 'a_b'],
  ])('%j for %j', (template, song, expected) => {
    expect(formatSongFileName(song, template, day)).toBe(expected);
  });
});

describe('templates', () => {
  it('joins the starting lines with line feeds; unknown ids are empty', () => {
    expect(templateText('haiku')).toBe('[Haiku]\n\n\n\n');
    expect(templateText('verse-chorus').split('\n')).toHaveLength(14);
    expect(templateText('sonnet').split('\n').filter((l) => l.startsWith('['))).toEqual(['[Quatrain 1]', '[Quatrain 2]', '[Quatrain 3]', '[Couplet]']);
    expect(templateText('blank')).toBe('');
    expect(templateText('nope')).toBe('');
  });
});

describe('Recently Deleted age text', () => {
  const now = Date.parse('2026-05-10T12:00:00Z');
  const ago = (days: number) => new Date(now - days * 86_400_000).toISOString();
  it.each([
    [ago(3), ago(-27), 'Deleted 3 days ago · gone in 27 days'],
    [ago(0.2), null, 'Deleted today'],
    [ago(1.5), ago(-0.3), 'Deleted yesterday · gone within a day'],
    [ago(40), ago(2), 'Deleted 40 days ago · gone soon'],
    ['garbage', null, 'In Recently Deleted'],
    [ago(1), 'garbage', 'In Recently Deleted'],
  ])('%s / %s', (deletedAt, purgesAt, text) => {
    expect(trashAgeText(deletedAt, purgesAt, now)).toBe(text);
  });
});

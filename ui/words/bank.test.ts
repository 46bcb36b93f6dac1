import { describe, expect, it } from 'vitest';
import { checkBankEntry, insertLabels, insertTextOf, kindLabel, savedWords, sourceLine } from './bank';
import type { BankEntry } from './types';

describe('checkBankEntry', () => {
  it.each([
    ['trims the word and seed', { word: '  ember ', source: { kind: 'rhyme', seed: ' fire ' } }, { word: 'ember', source: { kind: 'rhyme', seed: 'fire' } }],
    ['leaves out an empty seed', { word: 'ember', source: { kind: 'synonym', seed: '' } }, { word: 'ember', source: { kind: 'synonym' } }],
    ['cuts a long seed to 100', { word: 'w', source: { kind: 'rhyme', seed: 's'.repeat(150) } }, { word: 'w', source: { kind: 'rhyme', seed: 's'.repeat(100) } }],
    ['200 characters is allowed', { word: 'w'.repeat(200) }, { word: 'w'.repeat(200) }],
    ['trims tags', { word: 'w', tags: [' a ', 'b'] }, { word: 'w', tags: ['a', 'b'] }],
  ])('%s', (_, draft, input) => {
    expect(checkBankEntry(draft)).toEqual({ ok: true, input });
  });

  it.each([
    ['blank word', { word: '   ' }, 'Enter a word to save.'],
    ['201 characters', { word: 'w'.repeat(201) }, 'A saved word can be at most 200 characters.'],
    ['long notes', { word: 'w', notes: 'n'.repeat(2001) }, 'Notes can be at most 2000 characters.'],
    ['21 tags', { word: 'w', tags: Array.from({ length: 21 }, (_, i) => `t${i}`) }, 'An entry can have at most 20 tags.'],
    ['blank tag', { word: 'w', tags: ['ok', '  '] }, 'Tags cannot be empty.'],
    ['41-character tag', { word: 'w', tags: ['t'.repeat(41)] }, `The tag "${'t'.repeat(40)}…" is longer than 40 characters.`],
    ['unknown kind', { word: 'w', source: { kind: 'poem' } }, 'Unknown source kind "poem".'],
  ])('%s', (_, draft, error) => {
    expect(checkBankEntry(draft)).toEqual({ ok: false, error });
  });
});

describe('how an entry reads', () => {
  const entry = (over: Partial<BankEntry>): BankEntry => ({ id: 'wb1', word: 'ember', tags: [], ...over });
  it.each([
    [{ kind: 'word-family', seed: 'fire' }, 'Word family of fire'],
    [{ kind: 'rhyme' }, 'Rhyme'],
    [{ kind: 'rhyme', seed: null }, 'Rhyme'],
    [null, null],
  ])('%j', (source, line) => {
    expect(sourceLine(source)).toBe(line);
  });
  it('inserts a recording\'s transcription, not its label', () => {
    const rec = entry({ word: 'Take 3', notes: 'the night is young', source: { kind: 'recording' } });
    expect(insertTextOf(rec)).toBe('the night is young');
    expect(insertLabels(rec)).toEqual({ label: 'Insert transcription: Take 3', title: 'Insert transcription at cursor' });
    const bare = entry({ source: { kind: 'recording' } });
    expect(insertTextOf(bare)).toBe('ember');
    expect(insertLabels(entry({}))).toEqual({ label: 'Insert ember', title: 'Insert "ember" at cursor' });
    expect(kindLabel('associated')).toBe('Associated');
  });
});

describe('savedWords', () => {
  it('counts the list ignoring case and drops local marks the list has caught up with', () => {
    const { isSaved, stillLocal } = savedWords([{ word: 'Ember' }], new Set(['ember', 'spark']));
    expect([isSaved('EMBER'), isSaved('spark'), isSaved('ash')]).toEqual([true, true, false]);
    expect([...stillLocal]).toEqual(['spark']);
  });
});

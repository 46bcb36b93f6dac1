import { describe, expect, it } from 'vitest';
import { buildRhymeRowVM, cutGloss, tailStart } from './rowVM';
import type { RhymeResult } from './types';

const base: RhymeResult = { word: 'desire', rhymeType: 'perfect', syllables: 3, confidence: 0.876 };

describe('buildRhymeRowVM', () => {
  it.each([
    ['common word', { isCommon: true }, { frequencyBand: 'common', obscure: false }],
    ['obscure word', { isCommon: false }, { frequencyBand: 'uncommon', obscure: true }],
    ['unknown commonness', {}, { frequencyBand: 'unknown', obscure: false }],
    ['confidence rounds', { confidence: 0.875 }, { confidencePct: 88 }],
    ['part of speech', { partOfSpeech: 'adv' }, { posLabel: 'adverb' }],
    ['no part of speech', {}, { posLabel: null, syllableLabel: '3 syl' }],
  ] as const)('%s', (_, extra, expected) => {
    expect(buildRhymeRowVM({ ...base, ...extra } as RhymeResult, { showDefinitions: true })).toMatchObject(expected);
  });

  it('drops the gloss when definitions are off and cuts a long one when on', () => {
    const definition = 'a strong feeling of wanting to have something or wishing for something to happen, often with some urgency';
    expect(buildRhymeRowVM({ ...base, definition }, { showDefinitions: false })).toMatchObject({ gloss: null, glossCut: false });
    const vm = buildRhymeRowVM({ ...base, definition }, { showDefinitions: true });
    expect(vm.glossCut).toBe(true);
    expect(vm.fullDefinition).toBe(definition);
    expect(vm.gloss!.endsWith('…')).toBe(true);
  });

  it('marks the matched tail only for multi-syllable results', () => {
    expect(buildRhymeRowVM(base, { showDefinitions: true }).tail).toBeNull();
    expect(buildRhymeRowVM({ ...base, word: 'happiness', matchedSyllables: 2 }, { showDefinitions: true }).tail).toEqual({ matched: 2, start: 2 });
  });
});

describe('cutGloss', () => {
  const words120 = ('abcdefghi '.repeat(12)).trim(); // spaces at 9, 19, … 89, 99
  it.each([
    ['short text stays', 'a short gloss', 'a short gloss', false],
    ['exactly 90 stays', 'x'.repeat(90), 'x'.repeat(90), false],
    ['120 characters cut at the last space within 91', words120, `${words120.slice(0, 89)}…`, true],
    ['a space at index 90 still counts', `${'y'.repeat(90)} tail of the text`, `${'y'.repeat(90)}…`, true],
    ['no space: first 90', 'z'.repeat(120), `${'z'.repeat(90)}…`, true],
  ])('%s', (_, text, out, cut) => {
    expect(cutGloss(text)).toEqual({ text: out, cut });
  });
});

describe('tailStart', () => {
  it.each([
    ['happiness', 2, 2], // ha|ppi|ness: after the "a"
    ['happiness', 3, 0],
    ['happiness', 5, 0],
    ['happiness', 1, 5], // after "i"
    ['Yearly', 1, 3], // groups "Yea", "y"
    ['rhythm', 1, 0],
    ['broken heart', 2, 3],
  ])('%s with %i matched starts at %i', (word, m, at) => {
    expect(tailStart(word, m)).toBe(at);
  });
});

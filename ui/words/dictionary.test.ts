import { describe, expect, it } from 'vitest';
import {
  aiSuggestions,
  depthDisabledTitle,
  echoFallback,
  echoSyllables,
  multiSections,
  obscureFooter,
  shouldSwitchToMulti,
  soundsLikeLimit,
  suggestionsLimit,
  syllableChoices,
  wordModeSections,
  wordModeSort,
  type WordAnswer,
  type WordView,
} from './dictionary';
import type { RhymeResult, RhymeType } from './types';

const r = (word: string, syllables: number, extra: Partial<RhymeResult> = {}, rhymeType: RhymeType = 'perfect'): RhymeResult => ({
  word,
  rhymeType,
  syllables,
  confidence: 0.9,
  ...extra,
});

const answer: WordAnswer = {
  perfect: [r('desire', 2), r('higher', 2), r('tire', 1), r('set on fire', 3), r('lyre', 1, { isCommon: false })],
  near: [r('tired', 1), r('retired', 3)],
  assonance: [],
  soundsLike: [r('fair', 1), r('far off', 2)],
};
const view = (over: Partial<WordView> = {}): WordView => ({
  displayMode: 'grouped',
  sortOrder: 'relevance',
  hideObscure: false,
  revealed: new Set(),
  syllableFilter: null,
  shown: {},
  limits: { maxResultsPerType: 25, maxTotalResults: 150 },
  requestLimits: { suggestions: 25, soundsLike: 25 },
  ...over,
});
const titles = (v: WordView, a = answer) => wordModeSections(a, v).map((s) => `${s.title}:${s.results.map((x) => x.word).join(',')}`);

describe('wordModeSections', () => {
  it.each([
    ['grouped', view(), ['Perfect:desire,higher,tire,lyre', 'Near:tired,retired', 'Sounds Like:fair', 'Phrases:set on fire,far off']],
    ['confidence shows as flat', view({ displayMode: 'confidence' }), ['Results:desire,higher,tire,lyre,tired,retired,fair,set on fire,far off']],
    ['syllable filter, empty sections left out', view({ syllableFilter: 3 }), ['Near:retired', 'Phrases:set on fire']],
    ['hide obscure', view({ hideObscure: true }), ['Perfect:desire,higher,tire', 'Near:tired,retired', 'Sounds Like:fair', 'Phrases:set on fire,far off']],
    ['revealed section keeps its obscure words', view({ hideObscure: true, revealed: new Set(['perfect'] as const) }), ['Perfect:desire,higher,tire,lyre', 'Near:tired,retired', 'Sounds Like:fair', 'Phrases:set on fire,far off']],
    ['alphabetical inside each section', view({ sortOrder: 'alphabetical' }), ['Perfect:desire,higher,lyre,tire', 'Near:retired,tired', 'Sounds Like:fair', 'Phrases:far off,set on fire']],
  ])('%s', (_, v, expected) => {
    expect(titles(v)).toEqual(expected);
  });

  it('counts what the obscure filter hid, per section', () => {
    const perfect = wordModeSections(answer, view({ hideObscure: true }))[0]!;
    expect([perfect.hidden, perfect.revealed, obscureFooter(perfect.hidden)]).toEqual([1, false, '1 obscure word hidden ·']);
    expect(obscureFooter(0)).toBeNull();
    expect(obscureFooter(3)).toBe('3 obscure words hidden ·');
  });

  it('groups by syllable count in mode "syllables"', () => {
    const [perfect] = wordModeSections(answer, view({ displayMode: 'syllables' }));
    expect(perfect!.groups!.map((g) => `${g.label}=${g.results.map((x) => x.word)}`)).toEqual(['1 syllable=tire,lyre', '2 syllables=desire,higher']);
  });

  it('pages: never more than maxTotalResults; "Show more" offered while more exist or the request limit was reached', () => {
    const many: WordAnswer = { perfect: Array.from({ length: 30 }, (_, i) => r(`w${i}`, 1)), near: [r('n', 1)], assonance: [], soundsLike: [] };
    const limits = { maxResultsPerType: 25, maxTotalResults: 10 };
    const [perfect, near] = wordModeSections(many, view({ limits, requestLimits: { suggestions: 25, soundsLike: 25 } }));
    expect([perfect!.results.length, perfect!.pageable]).toEqual([10, true]);
    expect(near!.pageable).toBe(false);
    const widened = wordModeSections(many, view({ limits: { maxResultsPerType: 5, maxTotalResults: 150 }, shown: { perfect: 30 }, requestLimits: { suggestions: 30, soundsLike: 5 } }))[0]!;
    expect([widened.results.length, widened.pageable]).toEqual([30, true]); // a full answer may hold more
  });

  it('shows "Relevance" when no result carries a frequency', () => {
    expect(wordModeSort(answer, 'frequency')).toEqual({ sort: 'relevance', frequencyAvailable: false });
    const withFreq = { ...answer, near: [r('tired', 1, { frequency: 3 })] };
    expect(wordModeSort(withFreq, 'frequency')).toEqual({ sort: 'frequency', frequencyAvailable: true });
  });

  it('offers one chip per syllable count, ascending', () => {
    expect(syllableChoices(answer)).toEqual([1, 2, 3]);
  });
});

describe('request limits', () => {
  it.each([
    [{ maxResultsPerType: 25, maxTotalResults: 150 }, {}, 25, 25],
    [{ maxResultsPerType: 25, maxTotalResults: 150 }, { near: 75, soundsLike: 100 }, 75, 50],
    [{ maxResultsPerType: 0, maxTotalResults: 150 }, {}, 1, 1],
  ])('%j %j', (limits, shown, suggestions, sounds) => {
    expect(suggestionsLimit(limits, shown)).toBe(suggestions);
    expect(soundsLikeLimit(limits, shown)).toBe(sounds);
  });
});

describe('multiSections', () => {
  const multi = { results: [r('apart', 2, { matchedSyllables: 2 }), r('start', 1), r('depart', 2, { matchedSyllables: 2, isCommon: false })], syllables: 2 };
  it.each([
    ['auto uses the depth the service used', 'auto', { sortOrder: 'relevance' }, ['2-Syllable Matches:apart,depart', 'Suggestions:start']],
    ['"syllables" sorts as relevance', 3, { sortOrder: 'syllables' }, ['2-Syllable Matches:apart,depart', 'Suggestions:start']],
    ['obscure hidden', 'auto', { sortOrder: 'alphabetical', hideObscure: true }, ['2-Syllable Matches:apart', 'Suggestions:start']],
  ] as const)('%s', (_, depth, v, expected) => {
    const out = multiSections(multi, depth, { hideObscure: false, revealed: new Set(), ...v });
    expect(out.map((s) => `${s.title}:${s.results.map((x) => x.word).join(',')}`)).toEqual(expected);
  });
  it('titles by the chosen depth when the service names none', () => {
    expect(multiSections({ results: [r('a', 1, { matchedSyllables: 3 })] }, 3, { sortOrder: 'relevance', hideObscure: false, revealed: new Set() })[0]!.title).toBe('3-Syllable Matches');
    expect(multiSections({ results: [r('a', 1, { matchedSyllables: 2 })] }, 'auto', { sortOrder: 'relevance', hideObscure: false, revealed: new Set() })[0]!.title).toBe('2-Syllable Matches');
  });
});

describe('aiSuggestions', () => {
  it('drops empties, shown words (any case) and repeats, and keeps the count', () => {
    const shown = wordModeSections(answer, view());
    expect(aiSuggestions(['', 'Desire', 'inspire', 'INSPIRE', ' empire ', 'entire', 'sapphire'], shown, 3)).toEqual(['inspire', 'empire', 'entire']);
  });
});

describe('echo line', () => {
  it.each([
    [['HH', 'AE1', 'P', 'IY0', 'N', 'AH0', 'S'], 2, 'HAP|een+|uhs+'],
    [['B', 'R', 'OW1', 'K', 'AH0', 'N', 'HH', 'AA1', 'R', 'T'], 2, 'BROHK|uhnh+|AHRT+'],
    [['F', 'AY1', 'ER0'], 1, 'FAI|er+'],
    [['X', 'AY1'], 1, 'XAI+'],
  ])('%j with %i matched', (phonemes, matched, expected) => {
    expect(echoSyllables(phonemes, matched).map((s) => s.text + (s.matched ? '+' : '')).join('|')).toBe(expected);
  });
  it.each([
    ['fire', 3, 1, '"fire" has 1 syllable — showing broader suggestions instead of an exact 3-syllable match.'],
    ['desire', 2, 2, 'Rhyming on the last 2 syllables of "desire"'],
    ['desire', 1, undefined, 'Rhyming on the last 1 syllable of "desire"'],
  ])('%s at depth %i', (q, depth, count, text) => {
    expect(echoFallback(q, depth, count)).toBe(text);
  });
  it('titles a depth the query cannot reach', () => {
    expect(depthDisabledTitle('fire', 3, 1)).toBe('"fire" has only 1 syllable');
    expect(depthDisabledTitle('fire', 2, 2)).toBeNull();
    expect(depthDisabledTitle('fire', 'auto', 1)).toBeNull();
  });
});

describe('shouldSwitchToMulti', () => {
  it.each([
    ['broken', 'broken ', 'word', true],
    ['broken ', 'broken h', 'word', false], // the space was already there
    ['broken', 'broken ', 'multi', false],
    ['', 'a b', 'word', true],
  ] as const)('%j → %j in %s', (prev, next, mode, expected) => {
    expect(shouldSwitchToMulti(prev, next, mode)).toBe(expected);
  });
});

import { describe, expect, it } from 'vitest';
import { asksPhraseTool, joinRhymes, nextTool, panelQuery, prefetches, TOOLS } from './zezivudiz';
import type { RhymeResult } from './types';

const r = (word: string, isCommon?: boolean): RhymeResult => ({ word, rhymeType: 'perfect', syllables: 1, confidence: 1, ...(isCommon === undefined ? {} : { isCommon }) });

describe('panel query', () => {
  it.each([
    ['  Fire ', 'fire', true],
    ['ab', 'ab', false],
    ['🔥', '🔥', false],
    ['x'.repeat(500), 'x'.repeat(100), true],
  ])('%j', (text, q, prefetch) => {
    expect(panelQuery(text)).toBe(q);
    expect(prefetches(panelQuery(text))).toBe(prefetch);
  });

  it('asks slang, idioms and figures for any query while they show, and nothing for an empty one', () => {
    expect(asksPhraseTool('slang', 'ab')).toBe(true);
    expect(asksPhraseTool('figures', 'a')).toBe(true);
    expect(asksPhraseTool('rhymes', 'abc')).toBe(false);
    expect(asksPhraseTool('idioms', '')).toBe(false);
  });
});

describe('joinRhymes', () => {
  const s = { perfect: [r('fire'), r('Higher')], near: [r('higher'), r('tired', false)], assonance: [r('fine'), r('FIRE')] };
  it.each([
    [false, ['fire', 'Higher', 'tired', 'fine']],
    [true, ['fire', 'Higher', 'fine']],
  ])('hideObscure=%s', (hide, expected) => {
    expect(joinRhymes(s, hide).map((x) => x.word)).toEqual(expected);
  });
});

describe('nextTool', () => {
  it('moves along the nine tools, wrapping both ways', () => {
    expect(TOOLS.map((t) => t.id)).toEqual(['rhymes', 'wordFamily', 'slang', 'synonyms', 'describes', 'associated', 'metaphors', 'idioms', 'figures']);
    expect(nextTool('figures', 'ArrowRight')).toBe('rhymes');
    expect(nextTool('rhymes', 'ArrowLeft')).toBe('figures');
    expect(nextTool('slang', 'ArrowRight')).toBe('synonyms');
  });
});

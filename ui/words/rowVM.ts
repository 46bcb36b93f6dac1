// The display model of one rhyme row, kept apart from the view so the cut of a
// gloss and the start of a matched tail can be checked without a page.
import type { PartOfSpeech, RhymeResult } from './types';

export const GLOSS_LIMIT = 90;

const POS_LABELS: Record<PartOfSpeech, string> = { n: 'noun', v: 'verb', adj: 'adjective', adv: 'adverb' };

export type FrequencyBand = 'common' | 'uncommon' | 'unknown';

export interface RhymeRowVM {
  word: string;
  syllableLabel: string;
  posLabel: string | null;
  /** Null when definitions are off or the result has none. */
  gloss: string | null;
  glossCut: boolean;
  fullDefinition: string | null;
  confidencePct: number;
  frequencyBand: FrequencyBand;
  obscure: boolean;
  tail: { matched: number; start: number } | null;
}

/** Up to the last space within the first 91 characters, or the first 90 when there is none, then "…". */
export function cutGloss(text: string, limit = GLOSS_LIMIT): { text: string; cut: boolean } {
  if (text.length <= limit) return { text, cut: false };
  const space = text.slice(0, limit + 1).lastIndexOf(' ');
  const head = space > 0 ? text.slice(0, space) : text.slice(0, limit);
  return { text: `${head}…`, cut: true };
}

/** Where the highlight of the last `matched` syllables starts, counting vowel groups (a e i o u y). */
export function tailStart(word: string, matched: number): number {
  const groups: number[] = [];
  const re = /[aeiouy]+/gi;
  for (let m = re.exec(word); m; m = re.exec(word)) groups.push(m.index + m[0].length);
  const keep = groups.length - matched;
  if (keep <= 0) return 0;
  return groups[keep - 1]!;
}

export function buildRhymeRowVM(result: RhymeResult, opts: { showDefinitions: boolean }): RhymeRowVM {
  const def = opts.showDefinitions && result.definition ? result.definition : null;
  const cut = def === null ? null : cutGloss(def);
  return {
    word: result.word,
    syllableLabel: `${result.syllables} syl`,
    posLabel: result.partOfSpeech ? (POS_LABELS[result.partOfSpeech] ?? null) : null,
    gloss: cut?.text ?? null,
    glossCut: cut?.cut ?? false,
    fullDefinition: def,
    confidencePct: Math.round(result.confidence * 100),
    frequencyBand: result.isCommon === true ? 'common' : result.isCommon === false ? 'uncommon' : 'unknown',
    obscure: result.isCommon === false,
    tail: result.matchedSyllables !== undefined ? { matched: result.matchedSyllables, start: tailStart(result.word, result.matchedSyllables) } : null,
  };
}

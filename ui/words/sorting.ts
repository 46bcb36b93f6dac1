// Ordering and the obscure-word filter shared by the dictionary and the panel.
import type { RhymeResult } from './types';

export type RhymeSortOrder = 'relevance' | 'frequency' | 'syllables' | 'alphabetical';

const byWord = (a: RhymeResult, b: RhymeResult) => {
  const x = a.word.toLowerCase();
  const y = b.word.toLowerCase();
  return x < y ? -1 : x > y ? 1 : 0;
};

export function sortResults(list: readonly RhymeResult[], order: RhymeSortOrder): RhymeResult[] {
  switch (order) {
    case 'relevance':
      return [...list];
    case 'frequency':
      return [...list].sort((a, b) => {
        const fa = a.frequency;
        const fb = b.frequency;
        if (fa === undefined || fb === undefined) {
          if (fa !== fb) return fa === undefined ? 1 : -1;
          return byWord(a, b);
        }
        return fb - fa || byWord(a, b);
      });
    case 'syllables':
      return [...list].sort((a, b) => a.syllables - b.syllables || byWord(a, b));
    case 'alphabetical':
      return [...list].sort(byWord);
    default:
      throw new Error(`sortResults: unhandled RhymeSortOrder "${String(order)}"`);
  }
}

export function filterObscure(list: readonly RhymeResult[], on: boolean): { kept: RhymeResult[]; hidden: number } {
  if (!on) return { kept: [...list], hidden: 0 };
  const kept = list.filter((r) => r.isCommon !== false);
  return { kept, hidden: list.length - kept.length };
}

/** "frequency" falls back to the service's order when nothing shown carries a frequency. */
export function effectiveSort(order: RhymeSortOrder, shown: readonly RhymeResult[]): RhymeSortOrder {
  if (order === 'frequency' && !shown.some((r) => typeof r.frequency === 'number')) return 'relevance';
  return order;
}

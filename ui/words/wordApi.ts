// Every word procedure the word tools call, with the cache keys and options
// they share. Lookups are not retried: a refused query would fail the same way
// twice, and bad input must not send anything twice.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { WORDBANK_LIST_QUERY } from '../account/queryKeys';
import { FRESH_FOR_MS, isNetworkFailure, NETWORK_FAILURE_TEXT, service } from '../account/serviceClient';
import type { Preferences } from '../settings/fields';
import { checkBankEntry, type BankDraft } from './bank';
import type { BankEntry, FigureEntry, PhraseEntry, RhymeResult, RhymeSuggestions } from './types';

// The recorder saves to the bank too; it refreshes these lists by the same key.
export { WORDBANK_LIST_QUERY };

export type LookupPrefs = { useCmuDictionary: boolean; useDatamuseApi: boolean; cacheResults: boolean; cacheExpiryHours: number };
export const lookupPrefs = (p: Preferences): LookupPrefs => ({
  useCmuDictionary: p.rhyme.useCmuDictionary,
  useDatamuseApi: p.rhyme.useDatamuseApi,
  cacheResults: p.rhyme.cacheResults,
  cacheExpiryHours: p.rhyme.cacheExpiryHours,
});

export const lookupOptions = { staleTime: FRESH_FOR_MS, retry: false, refetchOnWindowFocus: false } as const;

const s = () => service();

export const api = {
  allSuggestions: (word: string) => s().rhyme.getAllSuggestions.query({ word }) as Promise<RhymeSuggestions>,
  allWithFallback: (word: string, prefs: LookupPrefs, limit: number) =>
    s().rhyme.getAllSuggestionsWithFallback.query({ word, prefs, limit }) as Promise<RhymeSuggestions & { source: string }>,
  soundsLike: (word: string, limit: number, prefs: LookupPrefs) => s().rhyme.getSoundsLike.query({ word, limit, prefs }) as Promise<RhymeResult[]>,
  multiSyllable: (word: string, syllables: 'auto' | 2 | 3 | 4, limit: number, prefs: LookupPrefs) =>
    s().rhyme.findMultiSyllable.query({ word, syllables, limit, prefs }) as Promise<{
      results: RhymeResult[];
      syllables?: number;
      querySyllableCount?: number;
      queryPhonemes?: string[];
    }>,
  wordFamily: (word: string, prefs: LookupPrefs) =>
    s().rhyme.getWordFamily.query({ word, prefs: { cacheResults: prefs.cacheResults, cacheExpiryHours: prefs.cacheExpiryHours } }) as Promise<string[]>,
  synonyms: (word: string) => s().thesaurus.getSynonyms.query({ word }) as Promise<string[]>,
  adjectives: (word: string) => s().zezivudiz.getAdjectives.query({ word }) as Promise<string[]>,
  associations: (word: string) => s().zezivudiz.getAssociations.query({ word }) as Promise<string[]>,
  slang: (keyword: string, vulgar: boolean) =>
    s().zezivudiz.searchSlang.query({ keyword, limit: 20, maxRegister: vulgar ? 'vulgar' : 'strong' }) as Promise<PhraseEntry[]>,
  phrases: (keyword: string) => s().zezivudiz.searchPhrases.query({ keyword, limit: 20 }) as Promise<PhraseEntry[]>,
  figures: (keyword: string) => s().zezivudiz.searchFigures.query({ keyword, limit: 20 }) as Promise<FigureEntry[]>,
  metaphors: (concept: string) => s().ai.getMetaphors.mutate({ concept, count: 6, style: 'poetic' }),
  aiRhymes: (word: string, count: number, preferredLanguage: string) =>
    s().ai.aiRhymes.query({ word, count, ...(preferredLanguage ? { preferredLanguage } : {}) }),
  bankList: (search?: string) => s().wordbank.list.query(search ? { search } : {}) as Promise<BankEntry[]>,
};

/** The bank's list, whole or searched; every view that shows saved marks reads the whole one. */
export function useBankList(search = '') {
  return useQuery({ queryKey: [...WORDBANK_LIST_QUERY, search], queryFn: () => api.bankList(search), ...lookupOptions });
}

/** Saving to the bank; afterwards every open list reloads. */
export function useBankSave() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: async (draft: BankDraft) => {
      const checked = checkBankEntry(draft);
      if (!checked.ok) throw new Error(checked.error);
      await s().wordbank.create.mutate(checked.input);
    },
    // A save whose answer was lost may still have happened: reload either way, so the marks show what the bank holds.
    onSettled: () => client.invalidateQueries({ queryKey: WORDBANK_LIST_QUERY }),
  });
}

export function useBankDelete() {
  const client = useQueryClient();
  return useMutation({
    mutationFn: (id: string) => s().wordbank.delete.mutate({ id }),
    // A delete whose answer was lost may still have happened: reload either way.
    onSettled: () => client.invalidateQueries({ queryKey: WORDBANK_LIST_QUERY }),
  });
}

/** The failure's own message; an unreachable service reads as such, not as a fetch error. */
export function errorText(e: unknown, fallback: string): string {
  if (isNetworkFailure(e)) return NETWORK_FAILURE_TEXT;
  return e instanceof Error && e.message ? e.message : fallback;
}

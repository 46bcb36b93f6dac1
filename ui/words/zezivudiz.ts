// The panel's tools and the rules that do not need a page: which lookups a
// query starts, how the rhyme lists are joined, and the texts of each state.
import type { RhymeResult, RhymeSuggestions, SelectionType, SourceKind } from './types';

export type ToolId = 'rhymes' | 'wordFamily' | 'slang' | 'synonyms' | 'describes' | 'associated' | 'metaphors' | 'idioms' | 'figures';

export interface Tool {
  id: ToolId;
  label: string;
  tooltip: string;
}

export const TOOLS: Tool[] = [
  { id: 'rhymes', label: 'Rhymes', tooltip: 'Words that rhyme with your search' },
  { id: 'wordFamily', label: 'Word Family', tooltip: 'Related word forms and derivatives' },
  { id: 'slang', label: 'Slang', tooltip: 'Contemporary slang and informal expressions' },
  { id: 'synonyms', label: 'Synonyms', tooltip: 'Words with similar meaning' },
  { id: 'describes', label: 'Describes', tooltip: 'Adjectives that commonly describe your noun' },
  { id: 'associated', label: 'Associated', tooltip: 'Words commonly paired with your search' },
  { id: 'metaphors', label: 'Metaphors', tooltip: 'AI-generated metaphors and similes' },
  { id: 'idioms', label: 'Idioms', tooltip: 'Common phrases containing your keyword' },
  { id: 'figures', label: 'Figures', tooltip: 'Figures of speech to enrich your writing' },
];

export const PREFETCH_MIN_CHARS = 3;
/** The service takes words and keywords of at most this length; longer text could never match. */
export const QUERY_MAX_CHARS = 100;

export function panelQuery(text: string): string {
  return text.trim().toLowerCase().slice(0, QUERY_MAX_CHARS);
}

/** The five word lists are asked together, whatever tool is active, once a query is long enough. */
export const prefetches = (query: string) => query.length >= PREFETCH_MIN_CHARS;

/** Slang, idioms and figures are asked only while their tool shows, for any query. */
export function asksPhraseTool(tool: ToolId, query: string): boolean {
  return query.length > 0 && (tool === 'slang' || tool === 'idioms' || tool === 'figures');
}

/** Perfect, near and assonance in that order, each word once, obscure ones left out when hidden. */
export function joinRhymes(s: RhymeSuggestions, hideObscure: boolean): RhymeResult[] {
  const seen = new Set<string>();
  const out: RhymeResult[] = [];
  for (const r of [...s.perfect, ...s.near, ...s.assonance]) {
    const key = r.word.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    if (hideObscure && r.isCommon === false) continue;
    out.push(r);
  }
  return out;
}

export function nextTool(current: ToolId, key: 'ArrowRight' | 'ArrowLeft'): ToolId {
  const i = TOOLS.findIndex((t) => t.id === current);
  const step = key === 'ArrowRight' ? 1 : TOOLS.length - 1;
  return TOOLS[(i + step) % TOOLS.length]!.id;
}

export const PROMPTS: Record<ToolId, string> = {
  rhymes: 'Type a word above to begin.',
  wordFamily: 'Type a word above to begin.',
  synonyms: 'Type a word above to begin.',
  describes: 'Type a word above to begin.',
  associated: 'Type a word above to begin.',
  metaphors: 'Type a word above to begin.',
  slang: 'Type a keyword above to find slang.',
  idioms: 'Type a keyword above to find idioms.',
  figures: 'Type a keyword above to find figures of speech.',
};

export const EMPTY_TEXTS: Record<ToolId, string> = {
  rhymes: 'No results.',
  wordFamily: 'No results.',
  synonyms: 'No results.',
  describes: 'No results.',
  associated: 'No results.',
  metaphors: 'No results.',
  slang: 'No slang found.',
  idioms: 'No idioms found.',
  figures: 'No figures of speech found.',
};

export const loadingText = (tool: ToolId) => (tool === 'slang' || tool === 'idioms' || tool === 'figures' ? 'Searching…' : 'Loading…');

/** What a chosen word is reported as, and what kind a saved one is filed under. */
export const SELECTION_OF: Record<ToolId, SelectionType> = {
  rhymes: 'rhyme',
  wordFamily: 'zezivudiz',
  slang: 'slang',
  synonyms: 'synonym',
  describes: 'zezivudiz',
  associated: 'zezivudiz',
  metaphors: 'metaphor',
  idioms: 'phrase',
  figures: 'figure',
};

export const BANK_KIND_OF: Partial<Record<ToolId, SourceKind>> = {
  rhymes: 'rhyme',
  wordFamily: 'word-family',
  synonyms: 'synonym',
  describes: 'describes',
  associated: 'associated',
};

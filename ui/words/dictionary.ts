// What the Rhyme Dictionary shows for an answer: its sections, their paging,
// the syllable chips, the AI extras and the echo of the query's syllables. The
// view only renders what comes out of here.
import { effectiveSort, filterObscure, sortResults, type RhymeSortOrder } from './sorting';
import type { RhymeResult } from './types';

export type DisplayMode = 'grouped' | 'flat' | 'confidence' | 'syllables';
export type PagedSection = 'perfect' | 'near' | 'assonance' | 'soundsLike';
export type SectionId = PagedSection | 'phrases' | 'results' | 'matches' | 'suggestions';
export type Depth = 'auto' | 2 | 3 | 4;

export const PAGE_STEP = 25;
export const PAGED_SECTIONS: PagedSection[] = ['perfect', 'near', 'assonance', 'soundsLike'];
const TITLES: Record<PagedSection, string> = { perfect: 'Perfect', near: 'Near', assonance: 'Assonance', soundsLike: 'Sounds Like' };

export interface Section {
  id: SectionId;
  title: string;
  /** What the section shows, after filtering, sorting and paging. */
  results: RhymeResult[];
  /** Results left after the obscure filter, before paging. */
  total: number;
  hidden: number;
  revealed: boolean;
  /** Offers "Show more" and "Show all". */
  pageable: boolean;
  /** Mode "syllables": the shown results split by syllable count. */
  groups?: { label: string; results: RhymeResult[] }[];
}

export interface Limits {
  maxResultsPerType: number;
  maxTotalResults: number;
}

export const initialShown = (l: Limits) => Math.max(1, l.maxResultsPerType);
export const showAllLimit = (l: Limits) => Math.max(1, l.maxTotalResults);
const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));

export type ShownLimits = Partial<Record<PagedSection, number>>;
const shownOf = (shown: ShownLimits, id: PagedSection, l: Limits) => shown[id] ?? initialShown(l);

/** The `limit` of the suggestions request: enough for the largest shown section. */
export function suggestionsLimit(l: Limits, shown: ShownLimits): number {
  return Math.max(initialShown(l), shownOf(shown, 'perfect', l), shownOf(shown, 'near', l), shownOf(shown, 'assonance', l));
}
export function soundsLikeLimit(l: Limits, shown: ShownLimits): number {
  return clamp(Math.max(initialShown(l), shownOf(shown, 'soundsLike', l)), 1, 50);
}
export const multiLimit = (l: Limits) => clamp(l.maxResultsPerType, 1, 50);
export const aiCount = (l: Limits) => clamp(l.maxResultsPerType, 1, 10);

export const isPhrase = (r: RhymeResult) => r.word.includes(' ');

export interface WordAnswer {
  perfect: RhymeResult[];
  near: RhymeResult[];
  assonance: RhymeResult[];
  soundsLike: RhymeResult[];
}

export interface WordView {
  displayMode: DisplayMode;
  sortOrder: RhymeSortOrder;
  hideObscure: boolean;
  revealed: ReadonlySet<SectionId>;
  syllableFilter: number | null;
  shown: ShownLimits;
  limits: Limits;
  /** The limits the last requests were sent with: a full answer may hold more. */
  requestLimits: { suggestions: number; soundsLike: number };
}

/** Syllable counts present in the answer, ascending, for the filter chips. */
export function syllableChoices(a: WordAnswer): number[] {
  const set = new Set<number>();
  for (const id of PAGED_SECTIONS) for (const r of a[id]) if (r.syllables > 0) set.add(r.syllables);
  return [...set].sort((x, y) => x - y);
}

/** The sort actually used in Word mode, and whether "Frequency" can be offered at all. */
export function wordModeSort(a: WordAnswer, order: RhymeSortOrder): { sort: RhymeSortOrder; frequencyAvailable: boolean } {
  const all = PAGED_SECTIONS.flatMap((id) => a[id]);
  const frequencyAvailable = all.some((r) => typeof r.frequency === 'number');
  return { sort: effectiveSort(order, all), frequencyAvailable };
}

function finish(id: SectionId, title: string, list: RhymeResult[], view: Pick<WordView, 'hideObscure' | 'revealed'>, sort: RhymeSortOrder): Section {
  const revealed = view.revealed.has(id);
  const { kept, hidden } = filterObscure(list, view.hideObscure && !revealed);
  const sorted = sortResults(kept, sort);
  return { id, title, results: sorted, total: sorted.length, hidden, revealed, pageable: false };
}

export function bySyllables(list: readonly RhymeResult[]): { label: string; results: RhymeResult[] }[] {
  const map = new Map<number, RhymeResult[]>();
  for (const r of list) map.set(r.syllables, [...(map.get(r.syllables) ?? []), r]);
  return [...map.keys()]
    .sort((a, b) => a - b)
    .map((n) => ({ label: `${n} ${n === 1 ? 'syllable' : 'syllables'}`, results: map.get(n)! }));
}

export function wordModeSections(a: WordAnswer, view: WordView): Section[] {
  const { sort } = wordModeSort(a, view.sortOrder);
  const mode = view.displayMode === 'confidence' ? 'flat' : view.displayMode;
  const filtered = (list: RhymeResult[]) => (view.syllableFilter === null ? list : list.filter((r) => r.syllables === view.syllableFilter));
  const lists = PAGED_SECTIONS.map((id) => ({ id, list: filtered(a[id]) }));
  const phrases = lists.flatMap((x) => x.list.filter(isPhrase));
  const cap = Math.max(0, view.limits.maxTotalResults);
  let sections: Section[];
  if (mode === 'flat') {
    sections = [finish('results', 'Results', [...lists.flatMap((x) => x.list.filter((r) => !isPhrase(r))), ...phrases], view, sort)];
  } else {
    sections = lists.map(({ id, list }) => {
      const s = finish(id, TITLES[id], list.filter((r) => !isPhrase(r)), view, sort);
      const limit = Math.min(shownOf(view.shown, id, view.limits), cap);
      const requested = id === 'soundsLike' ? view.requestLimits.soundsLike : view.requestLimits.suggestions;
      const rawCount = a[id].length;
      s.pageable = s.total > limit || rawCount >= requested;
      s.results = s.results.slice(0, limit);
      return s;
    });
    sections.push(finish('phrases', 'Phrases', phrases, view, sort));
    if (mode === 'syllables') for (const s of sections) s.groups = bySyllables(s.results);
  }
  // A section emptied only by the obscure filter stays, so its footer can offer to show them.
  return sections.filter((s) => s.total > 0 || s.hidden > 0);
}

export interface MultiAnswer {
  results: RhymeResult[];
  syllables?: number;
  querySyllableCount?: number;
  queryPhonemes?: string[];
}

export function multiSections(
  a: MultiAnswer,
  depth: Depth,
  view: Pick<WordView, 'sortOrder' | 'hideObscure' | 'revealed'>,
): Section[] {
  const n = a.syllables ?? (depth === 'auto' ? 2 : depth);
  const sort = view.sortOrder === 'syllables' ? 'relevance' : view.sortOrder;
  const matches = a.results.filter((r) => r.matchedSyllables !== undefined);
  const rest = a.results.filter((r) => r.matchedSyllables === undefined);
  return [finish('matches', `${n}-Syllable Matches`, matches, view, sort), finish('suggestions', 'Suggestions', rest, view, sort)].filter(
    (s) => s.total > 0 || s.hidden > 0,
  );
}

/** The AI's extra rhymes: none empty, none already shown, no repeats, at most `count`. */
export function aiSuggestions(rhymes: readonly string[], shown: readonly Section[], count: number): string[] {
  const seen = new Set(shown.flatMap((s) => s.results.map((r) => r.word.toLowerCase())));
  const out: string[] = [];
  for (const raw of rhymes) {
    const w = raw.trim();
    if (!w || seen.has(w.toLowerCase())) continue;
    seen.add(w.toLowerCase());
    out.push(w);
    if (out.length >= count) break;
  }
  return out;
}

const plural = (n: number) => (n === 1 ? '' : 's');

export function obscureFooter(hidden: number): string | null {
  return hidden > 0 ? `${hidden} obscure word${plural(hidden)} hidden ·` : null;
}

/** A depth chip the query cannot reach is disabled, with this title; null when it can. */
export function depthDisabledTitle(query: string, depth: Depth, querySyllableCount: number | undefined): string | null {
  if (depth === 'auto' || querySyllableCount === undefined || querySyllableCount >= depth) return null;
  return `"${query}" has only ${querySyllableCount} syllable${plural(querySyllableCount)}`;
}

const VOWELS: Record<string, string> = {
  AA: 'ah', AE: 'a', AH: 'uh', AO: 'aw', AW: 'ow', AY: 'ai', EH: 'eh', ER: 'er', EY: 'ay', IH: 'ih', IY: 'ee', OW: 'oh', OY: 'oy', UH: 'u', UW: 'oo',
};
const CONSONANTS: Record<string, string> = {
  B: 'b', CH: 'ch', D: 'd', DH: 'th', F: 'f', G: 'g', HH: 'h', JH: 'j', K: 'k', L: 'l', M: 'm', N: 'n', NG: 'ng', P: 'p', R: 'r', S: 's', SH: 'sh', T: 't', TH: 'th', V: 'v', W: 'w', Y: 'y', Z: 'z', ZH: 'zh',
};

export interface EchoSyllable {
  text: string;
  matched: boolean;
}

/** The query's syllables from its phonemes; the last `matched` are the rhyming ones. */
export function echoSyllables(phonemes: readonly string[], matched: number): EchoSyllable[] {
  const syl: { parts: string[]; stressed: boolean }[] = [];
  let lead: string[] = [];
  for (const p of phonemes) {
    const m = /^([A-Z]+)([012])$/.exec(p);
    if (m && VOWELS[m[1]!] !== undefined) {
      syl.push({ parts: [...lead, VOWELS[m[1]!]!], stressed: m[2] !== '0' });
      lead = [];
    } else {
      const text = CONSONANTS[p] ?? p.toLowerCase();
      if (syl.length === 0) lead.push(text);
      else syl[syl.length - 1]!.parts.push(text);
    }
  }
  const first = syl.length - matched;
  return syl.map((s, i) => {
    const text = s.parts.join('');
    return { text: s.stressed ? text.toUpperCase() : text, matched: i >= first };
  });
}

/** The echo line when the answer carries no phonemes. */
export function echoFallback(query: string, depth: number, querySyllableCount: number | undefined): string {
  if (querySyllableCount !== undefined && querySyllableCount < depth) {
    return `"${query}" has ${querySyllableCount} syllable${plural(querySyllableCount)} — showing broader suggestions instead of an exact ${depth}-syllable match.`;
  }
  return `Rhyming on the last ${depth} syllable${plural(depth)} of "${query}"`;
}

/** Word mode turns into Multi-syllable only on the edit that brings in the first space. */
export function shouldSwitchToMulti(previous: string, next: string, mode: 'word' | 'multi'): boolean {
  return mode === 'word' && !previous.includes(' ') && next.includes(' ');
}

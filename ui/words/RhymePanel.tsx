// The Rhyme Dictionary's body: search, mode, controls, sections with paging and
// obscure-word footers, AI extras, recent searches and the keyboard table.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { usePreferences } from '../settings/PreferencesProvider';
import { copyText } from './clipboard';
import {
  aiCount,
  aiSuggestions,
  depthDisabledTitle,
  echoFallback,
  echoSyllables,
  initialShown,
  multiLimit,
  multiSections,
  obscureFooter,
  PAGE_STEP,
  shouldSwitchToMulti,
  showAllLimit,
  soundsLikeLimit,
  suggestionsLimit,
  syllableChoices,
  wordModeSections,
  wordModeSort,
  type Depth,
  type PagedSection,
  type Section,
  type SectionId,
  type ShownLimits,
} from './dictionary';
import { Icon } from './icons';
import { pushRecent, readRecent, writeRecent } from './recentSearches';
import { ResultRow, type RowHandle } from './ResultRow';
import type { RhymeSortOrder } from './sorting';
import type { RhymeResult } from './types';
import { useDebouncedQuery } from './useDebounced';
import { useSavedMarks } from './useSavedMarks';
import { api, errorText, lookupOptions, lookupPrefs } from './wordApi';
import './words.css';

export const SEARCH_MAX_CHARS = 100;
const NOTICE_MS = 4000;
const COPIED_MS = 1500;
const SWITCH_NOTICE = 'Switched to multi-syllable mode — phrase rhymes need it.';

export interface RhymePanelProps {
  accountId: string;
  /** Present while an editor can take the word; without it Enter copies. */
  onInsert?: (word: string) => void;
}

export function RhymePanel({ accountId, onInsert }: RhymePanelProps) {
  const { preferences, updateSection } = usePreferences();
  const rp = preferences.rhyme;
  const limits = { maxResultsPerType: rp.maxResultsPerType, maxTotalResults: rp.maxTotalResults };
  const prefs = lookupPrefs(preferences);

  const [text, setText] = useState('');
  const [mode, setMode] = useState<'word' | 'multi'>('word');
  const [depth, setDepth] = useState<Depth>('auto');
  const [notice, setNotice] = useState(false);
  const [syllableFilter, setSyllableFilter] = useState<number | null>(null);
  const [shown, setShown] = useState<ShownLimits>({});
  const [revealed, setRevealed] = useState<ReadonlySet<SectionId>>(new Set());
  const [collapsed, setCollapsed] = useState<ReadonlySet<SectionId>>(new Set());
  const [copiedSection, setCopiedSection] = useState<SectionId | null>(null);
  const [announce, setAnnounce] = useState('');
  const [searchFocused, setSearchFocused] = useState(false);
  const [recent, setRecent] = useState<string[]>(() => readRecent(accountId));
  const search = useRef<HTMLInputElement>(null);
  const root = useRef<HTMLDivElement>(null);
  const recentRef = useRef<HTMLDivElement>(null);
  const searchFocusedRef = useRef(false);
  searchFocusedRef.current = searchFocused;

  const query = useDebouncedQuery(text.trim().toLowerCase(), rp.debouncedSearchMs);

  // What was widened, revealed or filtered belongs to one search at one depth.
  useEffect(() => {
    setShown({});
    setRevealed(new Set());
    setSyllableFilter(null);
  }, [query, depth]);

  useEffect(() => {
    if (!query) return;
    setRecent((list) => {
      const next = pushRecent(list, query);
      writeRecent(accountId, next);
      return next;
    });
  }, [query, accountId]);

  useEffect(() => {
    if (!notice) return;
    const t = setTimeout(() => setNotice(false), NOTICE_MS);
    return () => clearTimeout(t);
  }, [notice]);

  const anySource = rp.useCmuDictionary || rp.useDatamuseApi;
  const wordOn = mode === 'word' && !!query && anySource;
  const sLimit = suggestionsLimit(limits, shown);
  const slLimit = soundsLikeLimit(limits, shown);
  const suggestions = useQuery({
    queryKey: ['rhyme.getAllSuggestionsWithFallback', query, prefs, sLimit],
    queryFn: async () => {
      const a = await api.allWithFallback(query, prefs, sLimit);
      if (a.source === 'error') throw new Error('Failed to load rhymes');
      return a;
    },
    enabled: wordOn,
    placeholderData: keepPreviousData,
    ...lookupOptions,
  });
  const soundsLike = useQuery({
    queryKey: ['rhyme.getSoundsLike', query, slLimit, prefs],
    queryFn: () => api.soundsLike(query, slLimit, prefs),
    enabled: wordOn && query.length >= 2 && rp.useDatamuseApi,
    placeholderData: keepPreviousData,
    ...lookupOptions,
  });
  // The assistant takes words of at most 50 characters; a longer query could only be refused.
  const aiOn = wordOn && query.length <= 50 && preferences.ai.enabled && preferences.ai.autoRhymeSuggestions;
  const count = aiCount(limits);
  const ai = useQuery({
    queryKey: ['ai.aiRhymes', query, count, preferences.ai.preferredLanguage],
    queryFn: () => api.aiRhymes(query, count, preferences.ai.preferredLanguage),
    enabled: aiOn,
    ...lookupOptions,
  });
  const multi = useQuery({
    queryKey: ['rhyme.findMultiSyllable', query, depth, multiLimit(limits), prefs],
    queryFn: () => api.multiSyllable(query, depth, multiLimit(limits), prefs),
    enabled: mode === 'multi' && !!query,
    placeholderData: keepPreviousData,
    ...lookupOptions,
  });

  const { isSaved, saveWord } = useSavedMarks();

  const wordAnswer = useMemo(
    () =>
      query && suggestions.data
        ? { perfect: suggestions.data.perfect, near: suggestions.data.near, assonance: suggestions.data.assonance, soundsLike: soundsLike.data ?? [] }
        : null,
    [query, suggestions.data, soundsLike.data],
  );
  const sortInfo = wordAnswer ? wordModeSort(wordAnswer, rp.sortOrder) : { sort: rp.sortOrder, frequencyAvailable: true };
  const sections: Section[] = useMemo(() => {
    if (!query) return [];
    if (mode === 'multi') return multi.data ? multiSections(multi.data, depth, { sortOrder: rp.sortOrder, hideObscure: rp.hideObscureWords, revealed }) : [];
    if (!wordAnswer) return [];
    return wordModeSections(wordAnswer, {
      displayMode: rp.displayMode,
      sortOrder: rp.sortOrder,
      hideObscure: rp.hideObscureWords,
      revealed,
      syllableFilter,
      shown,
      limits,
      requestLimits: { suggestions: sLimit, soundsLike: slLimit },
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query, mode, multi.data, depth, wordAnswer, rp.displayMode, rp.sortOrder, rp.hideObscureWords, revealed, syllableFilter, shown, rp.maxResultsPerType, rp.maxTotalResults, sLimit, slLimit]);
  const extras = mode === 'word' && aiOn && ai.data ? aiSuggestions(ai.data.rhymes ?? [], sections, count) : [];

  const onText = (next: string) => {
    if (shouldSwitchToMulti(text, next, mode)) {
      setMode('multi');
      setNotice(true);
    }
    setText(next);
  };
  const chooseMode = (m: 'word' | 'multi') => {
    setMode(m);
    if (m === 'word') setNotice(false);
  };
  const runSearch = (q: string) => {
    setText(q);
    search.current?.focus();
  };

  // --- keyboard -----------------------------------------------------------------
  const rows = () => [...(root.current?.querySelectorAll<HTMLElement>('[data-rhyme-row]') ?? [])];
  const moveFocus = (delta: 1 | -1) => {
    const all = rows();
    if (!all.length) return;
    const i = all.indexOf(document.activeElement as HTMLElement);
    const next = i < 0 ? (delta > 0 ? 0 : all.length - 1) : Math.min(all.length - 1, Math.max(0, i + delta));
    all[next]!.focus();
  };
  const onPanelKey = (e: KeyboardEvent<HTMLDivElement>) => {
    const inSearch = e.target === search.current;
    if (e.key === '/' && !inSearch && !(e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement)) {
      e.preventDefault();
      search.current?.focus();
    } else if (e.key === 'Escape' && !inSearch) {
      e.preventDefault();
      search.current?.focus();
    } else if (e.key === 'ArrowDown' && (inSearch || (e.target as HTMLElement).hasAttribute('data-rhyme-row'))) {
      e.preventDefault();
      moveFocus(1);
    } else if (e.key === 'ArrowUp' && (e.target as HTMLElement).hasAttribute('data-rhyme-row')) {
      e.preventDefault();
      moveFocus(-1);
    }
  };
  const onRowKey = (r: RhymeResult) => (e: KeyboardEvent<HTMLElement>, row: RowHandle) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      if (onInsert) {
        onInsert(r.word.trim());
        setAnnounce(`Inserted ${r.word.trim()}`);
      } else row.copy();
      return true;
    }
    if (e.key === 'c') row.copy();
    else if (e.key === 'b') saveWord(r.word, 'rhyme', query);
    else if (e.key === 'ArrowRight') row.expand();
    else return false;
    e.preventDefault();
    return true;
  };

  // --- sections ------------------------------------------------------------------
  const rowOf = (r: RhymeResult) => (
    <ResultRow
      key={`${r.rhymeType}:${r.word}`}
      result={r}
      variant="full"
      prefs={rp}
      saved={isSaved(r.word)}
      onSave={() => saveWord(r.word, 'rhyme', query)}
      onAnnounce={setAnnounce}
      onRowKey={onRowKey(r)}
    />
  );
  const widen = (id: PagedSection, to: number) => setShown((s) => ({ ...s, [id]: to }));
  const sectionView = (s: Section) => {
    const open = !collapsed.has(s.id);
    const footer = obscureFooter(s.hidden);
    const paged = s.pageable && mode === 'word' && s.id !== 'phrases' && s.id !== 'results';
    const current = shown[s.id as PagedSection] ?? initialShown(limits);
    return (
      <section key={s.id} className="rd-section" data-section={s.id}>
        <header className="rd-section-head">
          <button
            type="button"
            className="rd-section-toggle"
            aria-expanded={open}
            onClick={() => setCollapsed((c) => {
              const n = new Set(c);
              if (n.has(s.id)) n.delete(s.id);
              else n.add(s.id);
              return n;
            })}
          >
            <span className={open ? 'chev open' : 'chev'}>
              <Icon name="chevron" size={12} />
            </span>
            <h2>{s.title}</h2>
            <span className="rd-count">{s.results.length}</span>
          </button>
          <button
            type="button"
            className="button ghost small"
            onClick={() =>
              void copyText(s.results.map((r) => r.word.trim()).join('\n')).then((ok) => {
                if (!ok) return setAnnounce(`Couldn't copy ${s.title}`);
                setCopiedSection(s.id);
                setTimeout(() => setCopiedSection((c) => (c === s.id ? null : c)), COPIED_MS);
              })
            }
          >
            {copiedSection === s.id ? 'Copied' : 'Copy all'}
          </button>
        </header>
        {open && (
          <>
            {s.groups ? (
              s.groups.map((g) => (
                <div key={g.label} className="rd-group">
                  <h3 className="zz-section-title">{g.label}</h3>
                  <ul className="rhyme-list">{g.results.map(rowOf)}</ul>
                </div>
              ))
            ) : (
              <ul className="rhyme-list">{s.results.map(rowOf)}</ul>
            )}
            {paged && (
              <div className="rd-paging">
                <button type="button" className="button small" aria-label={`Show ${PAGE_STEP} more ${s.title} results`} onClick={() => widen(s.id as PagedSection, current + PAGE_STEP)}>
                  Show more
                </button>
                <button type="button" className="button ghost small" aria-label={`Show all ${s.title} results`} onClick={() => widen(s.id as PagedSection, showAllLimit(limits))}>
                  Show all
                </button>
              </div>
            )}
            {(footer || s.revealed) && (
              <p className="rd-obscure">
                {s.revealed ? 'Obscure words shown for this search.' : footer}{' '}
                <button
                  type="button"
                  className="link-button"
                  onClick={() =>
                    setRevealed((r) => {
                      const n = new Set(r);
                      if (s.revealed) n.delete(s.id);
                      else n.add(s.id);
                      return n;
                    })
                  }
                >
                  {s.revealed ? 'hide again' : 'show'}
                </button>
              </p>
            )}
          </>
        )}
      </section>
    );
  };

  // --- results area --------------------------------------------------------------
  const active = mode === 'word' ? [suggestions, soundsLike] : [multi];
  const failed = active.filter((q) => q.isError);
  const loadingFirst = mode === 'word' ? wordOn && !suggestions.data && suggestions.isFetching : !multi.data && multi.isFetching;
  const fetching = active.some((q) => q.isFetching) || (aiOn && ai.isFetching);
  let results: ReactNode;
  if (!query) results = <p className="empty-state">Type a word to find rhymes</p>;
  else if (failed.length)
    results = (
      <div className="rd-error" role="alert">
        <p>{errorText(failed[0]!.error, 'Failed to load rhymes')}</p>
        <button type="button" className="button" onClick={() => failed.forEach((q) => void q.refetch())}>
          Retry
        </button>
      </div>
    );
  else if (loadingFirst)
    results = (
      <ul className="rd-skeleton" aria-busy="true" aria-label="Loading rhymes">
        {Array.from({ length: 6 }, (_, i) => (
          <li key={i} />
        ))}
      </ul>
    );
  else if (!sections.length && !extras.length && !(aiOn && ai.isFetching)) results = <p className="empty-state">No rhymes found for “{query}”</p>;
  else
    results = (
      <>
        {sections.map(sectionView)}
        {mode === 'word' && aiOn && (ai.isFetching || extras.length > 0) && (
          <section className="rd-section" data-section="ai">
            <header className="rd-section-head">
              <h2>AI Suggestions</h2>
              {ai.isFetching && <span className="spinner" aria-label="Loading AI suggestions" />}
            </header>
            <ul className="zz-chips">
              {extras.map((w) => (
                <li key={w} className="zz-chip">
                  <button type="button" className="zz-chip-word" title={`Copy "${w}"`} onClick={() => void copyText(w).then((ok) => setAnnounce(ok ? `Copied ${w}` : `Couldn't copy ${w}`))}>
                    {w}
                  </button>
                  <button type="button" className={isSaved(w) ? 'zz-chip-save done' : 'zz-chip-save'} aria-label={`Save ${w} to bank`} title={`Save "${w}" to your Word Bank`} onClick={() => saveWord(w, 'rhyme', query)}>
                    <Icon name="bookmark" filled={isSaved(w)} size={12} />
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}
      </>
    );

  const chips = mode === 'word' && wordAnswer ? syllableChoices(wordAnswer) : [];
  const qsc = multi.data?.querySyllableCount;
  const setPref = <K extends 'sortOrder' | 'displayMode' | 'hideObscureWords'>(k: K, v: (typeof rp)[K]) => updateSection('rhyme', { [k]: v } as Partial<typeof rp>);
  const groupValue = rp.displayMode === 'confidence' ? 'flat' : rp.displayMode;
  const shownSort = mode === 'multi' && rp.sortOrder === 'syllables' ? 'relevance' : mode === 'word' ? sortInfo.sort : rp.sortOrder;

  return (
    <div className="rd-panel" ref={root} onKeyDown={onPanelKey} data-testid="words.dictionary">
      <div
        className="rd-search-area"
        onFocus={(e) => setSearchFocused(e.target === search.current || searchFocusedRef.current)}
        onBlur={(e) => {
          // Moving from the field to a recent-search chip keeps the chips up, so they work from the keyboard too.
          const to = e.relatedTarget as Node | null;
          const keep = !!to && !!recentRef.current?.contains(to) || to === search.current;
          setSearchFocused(keep);
        }}
      >
      <div className="rd-search-row">
        <label className="zz-search rd-search">
          <Icon name="search" size={16} />
          <span className="visually-hidden">Search rhymes</span>
          <input
            ref={search}
            type="search"
            value={text}
            maxLength={SEARCH_MAX_CHARS}
            placeholder="Enter a word..."
            spellCheck={false}
            autoFocus
            data-testid="words.dictionary.search"
            onChange={(e) => onText(e.target.value)}
          />
          {fetching && <span className="spinner" aria-label="Searching" />}
        </label>
        <div className="segmented" role="group" aria-label="Mode">
          <button type="button" aria-pressed={mode === 'word'} onClick={() => chooseMode('word')}>
            Word
          </button>
          <button type="button" aria-pressed={mode === 'multi'} onClick={() => chooseMode('multi')}>
            Multi-syllable
          </button>
        </div>
      </div>
      {notice && (
        <p className="rd-notice" role="status">
          {SWITCH_NOTICE}
        </p>
      )}
      {searchFocused && !text && recent.length > 0 && (
        <div ref={recentRef} className="rd-recent" role="group" aria-label="Recent searches">
          {recent.map((r) => (
            <button key={r} type="button" className="chip" onMouseDown={(e) => e.preventDefault()} onClick={() => runSearch(r)}>
              {r}
            </button>
          ))}
          <button
            type="button"
            className="link-button"
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => {
              setRecent([]);
              writeRecent(accountId, []);
            }}
          >
            Clear recent
          </button>
        </div>
      )}
      </div>
      <div className="rd-controls">
        <label>
          Sort
          <select value={shownSort} onChange={(e) => setPref('sortOrder', e.target.value as RhymeSortOrder)}>
            <option value="relevance">Relevance</option>
            <option value="frequency" disabled={mode === 'word' && !sortInfo.frequencyAvailable} title={mode === 'word' && !sortInfo.frequencyAvailable ? 'No frequency data for these results (CMU-only)' : undefined}>
              Frequency
            </option>
            <option value="syllables" disabled={mode === 'multi'} title={mode === 'multi' ? 'Not meaningful in Multi-syllable mode — each group already shares one syllable count' : undefined}>
              Syllables
            </option>
            <option value="alphabetical">Alphabetical</option>
          </select>
        </label>
        {mode === 'word' && (
          <label>
            Group
            <select value={groupValue} onChange={(e) => setPref('displayMode', e.target.value as typeof rp.displayMode)}>
              <option value="grouped">Type</option>
              <option value="syllables">Syllables</option>
              <option value="flat">None</option>
            </select>
          </label>
        )}
        <label className="rd-check">
          <input type="checkbox" checked={rp.hideObscureWords} onChange={(e) => setPref('hideObscureWords', e.target.checked)} />
          Hide obscure words
        </label>
      </div>
      {mode === 'word' && chips.length > 0 && (
        <div className="rd-chips" role="group" aria-label="Syllables">
          <button type="button" className="chip" aria-pressed={syllableFilter === null} onClick={() => setSyllableFilter(null)}>
            All
          </button>
          {chips.map((n) => (
            <button key={n} type="button" className="chip" aria-pressed={syllableFilter === n} onClick={() => setSyllableFilter((f) => (f === n ? null : n))}>
              {n} syl
            </button>
          ))}
        </div>
      )}
      {mode === 'multi' && (
        <div className="rd-chips" role="group" aria-label="Depth">
          {(['auto', 2, 3, 4] as const).map((d) => {
            const title = depthDisabledTitle(query, d, qsc);
            return (
              <button key={d} type="button" className="chip" aria-pressed={depth === d} disabled={title !== null} title={title ?? undefined} onClick={() => setDepth(d)}>
                {d === 'auto' ? 'Auto' : `${d} syl`}
              </button>
            );
          })}
        </div>
      )}
      {mode === 'multi' && multi.data && query && <EchoLine query={query} answer={multi.data} depth={depth} />}
      <div className="rd-results" aria-live="polite" aria-busy={fetching}>
        {results}
      </div>
      <p className="visually-hidden" role="status" aria-live="polite">
        {announce}
      </p>
    </div>
  );
}

function EchoLine({ query, answer, depth }: { query: string; answer: { syllables?: number; querySyllableCount?: number; queryPhonemes?: string[] }; depth: Depth }) {
  const used = answer.syllables ?? (depth === 'auto' ? 2 : depth);
  if (answer.queryPhonemes?.length) {
    const syl = echoSyllables(answer.queryPhonemes, used);
    return (
      <p className="rd-echo">
        Rhyming on:{' '}
        {syl.map((s, i) => (
          <span key={i}>
            {i > 0 && '·'}
            {s.matched ? <mark className="rhyme-tail">{s.text}</mark> : s.text}
          </span>
        ))}
      </p>
    );
  }
  return <p className="rd-echo">{echoFallback(query, used, answer.querySyllableCount)}</p>;
}

export default RhymePanel;

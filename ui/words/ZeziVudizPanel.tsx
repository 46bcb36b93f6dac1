// The first tab of the editor's tool panel: one search and nine tools. The
// shell may hold the text and the tool so they survive switching tabs.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { useMutation, useQuery } from '@tanstack/react-query';
import { usePreferences } from '../settings/PreferencesProvider';
import { Icon } from './icons';
import { ResultRow } from './ResultRow';
import { useDebouncedQuery } from './useDebounced';
import { useSavedMarks } from './useSavedMarks';
import { api, errorText, lookupOptions, lookupPrefs } from './wordApi';
import type { FigureEntry, PhraseEntry, SelectionType, SourceKind, WordSelection } from './types';
import {
  asksPhraseTool,
  BANK_KIND_OF,
  EMPTY_TEXTS,
  joinRhymes,
  loadingText,
  nextTool,
  panelQuery,
  prefetches,
  PROMPTS,
  QUERY_MAX_CHARS,
  SELECTION_OF,
  TOOLS,
  type ToolId,
} from './zezivudiz';
import './words.css';

export const PANEL_DEBOUNCE_MS = 300;

export interface ZeziVudizPanelProps {
  text?: string;
  onText?: (text: string) => void;
  tool?: ToolId;
  onTool?: (tool: ToolId) => void;
  onSelect: (selection: WordSelection) => void;
  onClose?: () => void;
}

/** Held here unless the shell holds it. */
function useHeld<T>(value: T | undefined, onChange: ((v: T) => void) | undefined, initial: T): [T, (v: T) => void] {
  const [own, setOwn] = useState(initial);
  return value !== undefined && onChange ? [value, onChange] : [own, setOwn];
}

export function ZeziVudizPanel(props: ZeziVudizPanelProps) {
  const { preferences } = usePreferences();
  const [text, setText] = useHeld(props.text, props.onText, '');
  const [tool, setTool] = useHeld<ToolId>(props.tool, props.onTool, 'rhymes');
  const query = panelQuery(useDebouncedQuery(text, PANEL_DEBOUNCE_MS));
  const prefs = lookupPrefs(preferences);
  const five = prefetches(query);
  const phraseTool = asksPhraseTool(tool, query);

  // The five word lists start together, so they travel in one batched request.
  const rhymes = useQuery({ queryKey: ['rhyme.getAllSuggestions', query], queryFn: () => api.allSuggestions(query), enabled: five, ...lookupOptions });
  const synonyms = useQuery({ queryKey: ['thesaurus.getSynonyms', query], queryFn: () => api.synonyms(query), enabled: five, ...lookupOptions });
  const describes = useQuery({ queryKey: ['zezivudiz.getAdjectives', query], queryFn: () => api.adjectives(query), enabled: five, ...lookupOptions });
  const associated = useQuery({ queryKey: ['zezivudiz.getAssociations', query], queryFn: () => api.associations(query), enabled: five, ...lookupOptions });
  const family = useQuery({
    queryKey: ['rhyme.getWordFamily', query, prefs.cacheResults, prefs.cacheExpiryHours],
    queryFn: () => api.wordFamily(query, prefs),
    enabled: five,
    ...lookupOptions,
  });
  const vulgar = preferences.zezivudiz.showVulgar;
  const slang = useQuery({ queryKey: ['zezivudiz.searchSlang', query, vulgar], queryFn: () => api.slang(query, vulgar), enabled: phraseTool && tool === 'slang', ...lookupOptions });
  const idioms = useQuery({ queryKey: ['zezivudiz.searchPhrases', query], queryFn: () => api.phrases(query), enabled: phraseTool && tool === 'idioms', ...lookupOptions });
  const figures = useQuery({ queryKey: ['zezivudiz.searchFigures', query], queryFn: () => api.figures(query), enabled: phraseTool && tool === 'figures', ...lookupOptions });
  const metaphors = useMutation({ mutationFn: (concept: string) => api.metaphors(concept) });
  // An answer for an earlier query is not this query's answer.
  const metaphorFor = useRef('');
  useEffect(() => {
    if (metaphorFor.current !== query) metaphors.reset();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query]);

  const { isSaved, saveWord } = useSavedMarks();
  const select = (word: string, type: SelectionType) => props.onSelect({ word, type });
  const save = (word: string, kind: SourceKind) => saveWord(word, kind, query);

  const root = useRef<HTMLDivElement>(null);
  const { onClose } = props;
  useEffect(() => {
    if (!onClose) return;
    let armed = false;
    // Registered a frame late, so the press that opened the panel does not close it.
    const frame = requestAnimationFrame(() => (armed = true));
    const down = (e: PointerEvent) => armed && !root.current?.contains(e.target as Node) && onClose();
    const key = (e: globalThis.KeyboardEvent) => e.key === 'Escape' && onClose();
    document.addEventListener('pointerdown', down);
    document.addEventListener('keydown', key);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('pointerdown', down);
      document.removeEventListener('keydown', key);
    };
  }, [onClose]);

  const onTabKey = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
    e.preventDefault();
    e.stopPropagation();
    const next = nextTool(tool, e.key);
    setTool(next);
    document.getElementById(`zz-tool-${next}`)?.focus();
  };

  const status = (t: string, kind: 'muted' | 'error' = 'muted') => (
    <p className={kind === 'error' ? 'zz-status inline-error' : 'zz-status'} role={kind === 'error' ? 'alert' : 'status'}>
      {t}
    </p>
  );

  const chips = (q: { data?: string[]; isPending: boolean; isError: boolean; error: unknown }, id: ToolId) => {
    if (!query) return status(PROMPTS[id]);
    if (!five) return status(EMPTY_TEXTS[id]);
    if (q.isError) return status(errorText(q.error, 'The word lookup failed.'), 'error');
    if (q.isPending) return status(loadingText(id));
    if (!q.data?.length) return status(EMPTY_TEXTS[id]);
    const kind = BANK_KIND_OF[id]!;
    return (
      <ul className="zz-chips">
        {q.data.map((w, i) => (
          <li key={`${i}:${w}`} className="zz-chip">
            <button type="button" className="zz-chip-word" title={`Insert "${w}"`} onClick={() => select(w, SELECTION_OF[id])}>
              {w}
            </button>
            <button type="button" className={isSaved(w) ? 'zz-chip-save done' : 'zz-chip-save'} aria-label={`Save ${w} to bank`} title={`Save "${w}" to your Word Bank`} onClick={() => save(w, kind)}>
              <Icon name="bookmark" filled={isSaved(w)} size={12} />
            </button>
          </li>
        ))}
      </ul>
    );
  };

  const entries = (q: { data?: (PhraseEntry | FigureEntry)[]; isPending: boolean; isError: boolean; error: unknown }, id: 'slang' | 'idioms' | 'figures') => {
    if (!query) return status(PROMPTS[id]);
    if (q.isError) return status(errorText(q.error, 'The search failed.'), 'error');
    if (q.isPending) return status(loadingText(id));
    if (!q.data?.length) return status(EMPTY_TEXTS[id]);
    const title = id === 'slang' ? 'Click to insert slang' : id === 'idioms' ? 'Click to insert idiom' : 'Click to insert figure name';
    return (
      <ul className="zz-entries">
        {q.data.map((e, i) => {
          const name = 'figure' in e ? e.figure : e.phrase;
          return (
            <li key={`${i}:${name}`} className="zz-entry">
              <button type="button" className="zz-entry-name" title={title} onClick={() => select(name, SELECTION_OF[id])}>
                {name}
              </button>
              {'figure' in e ? (
                <>
                  <p>{e.definition}</p>
                  {e.example && <p className="zz-example">“{e.example}”</p>}
                </>
              ) : (
                <p>{e.meaning}</p>
              )}
            </li>
          );
        })}
      </ul>
    );
  };

  let body: ReactNode;
  if (tool === 'rhymes') {
    if (!query) body = status(PROMPTS.rhymes);
    else if (!five) body = status(EMPTY_TEXTS.rhymes);
    else if (rhymes.isError) body = status(errorText(rhymes.error, 'The rhyme lookup failed.'), 'error');
    else if (rhymes.isPending) body = status(loadingText('rhymes'));
    else {
      const list = joinRhymes(rhymes.data, preferences.rhyme.hideObscureWords);
      body = list.length ? (
        <ul className="rhyme-list compact" onKeyDown={moveBetweenRows}>
          {list.map((r) => (
            <ResultRow
              key={r.word}
              result={r}
              variant="compact"
              prefs={preferences.rhyme}
              saved={isSaved(r.word)}
              onSave={() => save(r.word, 'rhyme')}
              onInsert={() => select(r.word, 'rhyme')}
            />
          ))}
        </ul>
      ) : (
        status(EMPTY_TEXTS.rhymes)
      );
    }
  } else if (tool === 'wordFamily') body = chips(family, 'wordFamily');
  else if (tool === 'synonyms') body = chips(synonyms, 'synonyms');
  else if (tool === 'describes') body = chips(describes, 'describes');
  else if (tool === 'associated') body = chips(associated, 'associated');
  else if (tool === 'slang') body = entries(slang, 'slang');
  else if (tool === 'idioms') body = entries(idioms, 'idioms');
  else if (tool === 'figures') body = entries(figures, 'figures');
  else {
    body = !query ? (
      status(PROMPTS.metaphors)
    ) : (
      <div className="zz-metaphors">
        <button
          type="button"
          className="button primary"
          disabled={metaphors.isPending}
          onClick={() => {
            metaphorFor.current = query;
            metaphors.mutate(query);
          }}
        >
          {metaphors.isPending ? 'Generating…' : '✦ Generate'}
        </button>
        {metaphors.isError && status(errorText(metaphors.error, 'Error generating metaphors'), 'error')}
        {metaphors.data &&
          (
            [
              ['Metaphors', metaphors.data.metaphors ?? [], 'metaphor'],
              ['Similes', metaphors.data.similes ?? [], 'simile'],
            ] as const
          ).map(([title, items, type]) =>
            items.length ? (
              <section key={title}>
                <h3 className="zz-section-title">{title}</h3>
                <ul className="zz-lines">
                  {items.map((m, i) => (
                    <li key={`${i}:${m}`}>
                      <button type="button" title="Click to insert" onClick={() => select(m, type)}>
                        {m}
                      </button>
                    </li>
                  ))}
                </ul>
              </section>
            ) : null,
          )}
      </div>
    );
  }

  return (
    <div className="zz-panel" ref={root} data-testid="words.zezivudiz">
      <label className="zz-search">
        <span className="visually-hidden">Search ZeziVudiz</span>
        <Icon name="search" size={15} />
        <input
          type="search"
          value={text}
          maxLength={QUERY_MAX_CHARS}
          placeholder="Type a word…"
          spellCheck={false}
          data-testid="words.zezivudiz.search"
          onChange={(e) => setText(e.target.value)}
        />
      </label>
      <div role="tablist" aria-label="ZeziVudiz tools" className="zz-tools" onKeyDown={onTabKey}>
        {TOOLS.map((t) => (
          <button
            key={t.id}
            id={`zz-tool-${t.id}`}
            type="button"
            role="tab"
            aria-selected={tool === t.id}
            tabIndex={tool === t.id ? 0 : -1}
            title={t.tooltip}
            onClick={() => setTool(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div className="zz-body" role="tabpanel" aria-labelledby={`zz-tool-${tool}`}>
        {body}
      </div>
    </div>
  );
}

/** ArrowDown and ArrowUp move between the rows of a result list. */
export function moveBetweenRows(e: KeyboardEvent<HTMLElement>) {
  if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
  const rows = [...e.currentTarget.querySelectorAll<HTMLElement>('[data-rhyme-row]')];
  const i = rows.indexOf(document.activeElement as HTMLElement);
  if (i < 0) return;
  e.preventDefault();
  rows[Math.min(rows.length - 1, Math.max(0, i + (e.key === 'ArrowDown' ? 1 : -1)))]?.focus();
}

export default ZeziVudizPanel;

// The word menu's "Look up": rhymes and synonyms of one word; a choice replaces
// the word in the lyrics.
import { useEffect, useRef, useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import { api, errorText, lookupOptions } from './wordApi';
import type { RhymeResult } from './types';
import './words.css';

export interface LookUpPopoverProps {
  word: string;
  left: number;
  top: number;
  choose: (word: string) => void;
  close: () => void;
  compact?: boolean;
}

const MIN_CHARS = 3;

export function LookUpPopover({ word, left, top, choose, close, compact = false }: LookUpPopoverProps) {
  const q = word.trim().toLowerCase();
  const enabled = q.length >= MIN_CHARS;
  const rhymes = useQuery({ queryKey: ['rhyme.getAllSuggestions', q], queryFn: () => api.allSuggestions(q), enabled, ...lookupOptions });
  const synonyms = useQuery({ queryKey: ['thesaurus.getSynonyms', q], queryFn: () => api.synonyms(q), enabled, ...lookupOptions });
  const [tab, setTab] = useState<'rhymes' | 'synonyms'>('rhymes');
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let armed = false;
    // A frame late, so the click on "Look up" that opened it does not count as outside.
    const frame = requestAnimationFrame(() => (armed = true));
    const down = (e: PointerEvent) => armed && !root.current?.contains(e.target as Node) && close();
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        close();
      }
    };
    document.addEventListener('pointerdown', down);
    document.addEventListener('keydown', key);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener('pointerdown', down);
      document.removeEventListener('keydown', key);
    };
  }, [close]);
  useEffect(() => {
    root.current?.focus();
  }, []);

  const style = { left: Math.max(8, Math.min(left, window.innerWidth - 328)), top: Math.max(8, Math.min(top, window.innerHeight - 368)) };
  const frame = (content: React.ReactNode) => (
    <div ref={root} className="lookup-popover" role="dialog" aria-label={`Look up "${word}"`} tabIndex={-1} style={style} data-testid="words.lookup">
      {content}
    </div>
  );

  if (!enabled) return frame(<p className="zz-status">Select a word to see rhymes and synonyms</p>);
  if (rhymes.isPending || synonyms.isPending) return frame(<p className="zz-status" role="status">Looking up “{word}”...</p>);
  const failure = rhymes.error ?? synonyms.error;
  if (failure) return frame(<p className="zz-status inline-error" role="alert">{errorText(failure, 'The lookup failed.')}</p>);

  const groups: [string, RhymeResult[]][] = [
    ['Perfect Rhymes', rhymes.data?.perfect ?? []],
    ['Near Rhymes', rhymes.data?.near ?? []],
    ['Assonance', rhymes.data?.assonance ?? []],
  ];
  const rhymeCount = groups.reduce((n, [, l]) => n + l.length, 0);
  const syn = synonyms.data ?? [];
  if (rhymeCount === 0 && syn.length === 0) return frame(<p className="zz-status">No results found for “{word}”</p>);

  return frame(
    <>
      <header className="lookup-head">
        <strong>{word}</strong>
        <button type="button" className="icon-button" aria-label="Close" onClick={close}>
          ×
        </button>
      </header>
      <div role="tablist" className="zz-tools lookup-tabs">
        <button type="button" role="tab" aria-selected={tab === 'rhymes'} onClick={() => setTab('rhymes')}>
          Rhymes <span className="badge">{rhymeCount}</span>
        </button>
        <button type="button" role="tab" aria-selected={tab === 'synonyms'} onClick={() => setTab('synonyms')}>
          Synonyms <span className="badge">{syn.length}</span>
        </button>
      </div>
      <div className="lookup-body" role="tabpanel">
        {tab === 'rhymes' ? (
          rhymeCount === 0 ? (
            <p className="zz-status">No rhyme data</p>
          ) : (
            <>
              <span className="lookup-source">CMU</span>
              {groups.map(([title, list]) =>
                list.length ? (
                  <section key={title}>
                    <h3 className="zz-section-title">{title}</h3>
                    <ul className="lookup-items">
                      {list.map((r) => {
                        const pct = Math.round(r.confidence * 100);
                        return (
                          <li key={r.word}>
                            <button type="button" title={`${r.syllables} syllables, confidence: ${pct}%`} onClick={() => choose(r.word)}>
                              <span>{r.word}</span>
                              {!compact && (
                                <span className="lookup-meta">
                                  {r.syllables}s · {pct}%
                                </span>
                              )}
                            </button>
                          </li>
                        );
                      })}
                    </ul>
                  </section>
                ) : null,
              )}
            </>
          )
        ) : syn.length === 0 ? (
          <p className="zz-status">No synonyms found</p>
        ) : (
          <ul className="lookup-items">
            {syn.map((w) => (
              <li key={w}>
                <button type="button" onClick={() => choose(w)}>
                  <span>{w}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </>,
  );
}

export default LookUpPopover;

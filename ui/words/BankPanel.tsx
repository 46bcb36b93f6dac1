// The "Bank" tab: saved words with their source, tags and notes; a click puts
// one in at the caret of the open song.
import { useState } from 'react';
import { insertLabels, insertTextOf, sourceLine } from './bank';
import { Icon } from './icons';
import { useDebouncedQuery } from './useDebounced';
import { errorText, useBankDelete, useBankList } from './wordApi';
import './words.css';

export const BANK_DEBOUNCE_MS = 300;

export interface BankPanelProps {
  /** Absent when no song or draft is open: then a click does nothing. */
  onInsert?: (text: string) => void;
}

export function BankPanel({ onInsert }: BankPanelProps) {
  const [text, setText] = useState('');
  const search = useDebouncedQuery(text.trim(), BANK_DEBOUNCE_MS);
  const list = useBankList(search);
  const remove = useBankDelete();

  let body;
  if (list.isError) body = <p className="zz-status inline-error" role="alert">Could not load your word bank.</p>;
  else if (list.isPending) body = <p className="zz-status" role="status">Loading…</p>;
  else if (!list.data.length)
    body = (
      <p className="zz-status" role="status">
        {search ? `Nothing in your bank matches “${search}”.` : 'No saved words yet. Tap the bookmark icon on any ZeziVudiz result to save it here.'}
      </p>
    );
  else
    body = (
      <ul className="bank-list">
        {list.data.map((e) => {
          const { label, title } = insertLabels(e);
          const source = sourceLine(e.source);
          return (
            <li key={e.id} className="bank-entry" data-testid="words.bank.entry">
              <div className="bank-entry-head">
                <button type="button" className="bank-word" aria-label={label} title={title} onClick={() => onInsert?.(insertTextOf(e))}>
                  {e.word}
                </button>
                <button
                  type="button"
                  className="icon-button"
                  aria-label={`Delete ${e.word}`}
                  title={`Delete "${e.word}" from bank`}
                  disabled={remove.isPending && remove.variables === e.id}
                  onClick={() => remove.mutate(e.id, { onError: (err) => console.warn(`[Words] could not delete "${e.word}"`, err) })}
                >
                  <Icon name="trash" size={14} />
                </button>
              </div>
              {source && <p className="bank-source">{source}</p>}
              {e.tags.length > 0 && (
                <p className="bank-tags">
                  {e.tags.map((t) => (
                    <span key={t} className="tag">
                      {t}
                    </span>
                  ))}
                </p>
              )}
              {e.notes && <p className="bank-notes">{e.notes}</p>}
            </li>
          );
        })}
      </ul>
    );

  return (
    <div className="bank-panel" data-testid="words.bank">
      <label className="zz-search">
        <Icon name="search" size={15} />
        <input type="search" value={text} placeholder="Search your bank…" aria-label="Search word bank" maxLength={200} onChange={(e) => setText(e.target.value)} />
      </label>
      {/* A delete whose answer was lost but which happened is no failure to the writer: the entry is gone. */}
      {remove.isError && list.data?.some((e) => e.id === remove.variables) && (
        <p className="zz-status inline-error" role="alert">
          {errorText(remove.error, 'Could not delete that entry.')}
        </p>
      )}
      {body}
    </div>
  );
}

export default BankPanel;
